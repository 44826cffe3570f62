#include "app/core/finding/ssh_host_address.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using E = SSHHostAddress::AddressError;

struct AddressCase {
    std::string text;
    // Either the error, or the fields.
    std::optional<E> error;
    std::string hostname = "";
    std::optional<std::string> user = std::nullopt;
    std::int64_t port = 22;
};

AddressCase ok(std::string text, std::string host, std::optional<std::string> user = std::nullopt,
               std::int64_t port = 22) {
    return AddressCase{std::move(text), std::nullopt, std::move(host), std::move(user), port};
}
AddressCase fails(std::string text, E error) {
    return AddressCase{std::move(text), error};
}

TEST(SSHHostAddress, TheRulesOfBothFormsAndTheirErrors) {
    const std::string host255(255, 'h'), user64(64, 'u');
    const std::vector<AddressCase> cases{
        fails("", E::empty),
        fails(" \t\r\n ", E::empty),
        ok("devbox", "devbox"),
        ok("  ops@devbox:2222 \t", "devbox", "ops", 2222),
        ok("devbox.lan", "devbox.lan"),
        ok("ssh://ops@devbox:2200/", "devbox", "ops", 2200),
        ok("SSH://devbox", "devbox"),
        ok("Ssh://o%70s@devbox", "devbox", "ops"),
        fails("https://devbox", E::useSSH),
        fails("sftp://devbox", E::useSSH),
        fails("ssh://devbox/home", E::useSSH),
        fails("ssh://devbox?x=1", E::useSSH),
        fails("ssh://devbox?", E::useSSH),
        fails("ssh://devbox#top", E::useSSH),
        fails("ssh://devbox#", E::useSSH),
        fails("ssh://ops:secret@devbox", E::useSSH),
        fails("ssh://", E::useSSH),
        fails("ssh:///path", E::useSSH),
        fails("ssh://dev box", E::useSSH),
        fails("devbox/home", E::useSSH),
        fails("devbox?x", E::useSSH),
        fails("devbox:", E::invalidPort),
        fails("devbox:ssh", E::invalidPort),
        fails("devbox:22:33", E::invalidPort),
        ok("devbox:+22", "devbox"),
        fails("devbox:-22", E::invalidPort),
        fails("devbox:0", E::invalidPort),
        fails("devbox:65536", E::invalidPort),
        fails("devbox:99999999999999999999", E::invalidPort),
        ok("devbox:1", "devbox", std::nullopt, 1),
        ok("devbox:65535", "devbox", std::nullopt, 65535),
        fails("a@b@devbox", E::invalidHost),
        fails("a@b@devbox:0", E::invalidHost),
        fails("a@b@devbox:x", E::invalidPort),
        fails(":22", E::invalidHost),
        fails("@devbox", E::invalidUser),
        fails("-oProxyCommand=x", E::invalidHost),
        fails("ops@-devbox", E::invalidHost),
        fails("-ops@devbox", E::invalidUser),
        fails("dev box", E::invalidHost),
        fails("dev\tbox", E::invalidHost),
        fails("dev\u200Bbox", E::invalidHost),
        fails("o ps@devbox", E::invalidUser),
        fails("o\tps@devbox", E::invalidUser),
        fails("o\u200Bps@devbox", E::invalidUser),
        ok(host255, host255),
        fails(host255 + "h", E::invalidHost),
        ok(std::string(253, 'h') + "\u00FC", std::string(253, 'h') + "\u00FC"),
        fails(std::string(254, 'h') + "\u00FC", E::invalidHost),
        ok(user64 + "@devbox", "devbox", user64),
        fails(user64 + "u@devbox", E::invalidUser),
        fails(std::string(63, 'u') + "\u00FC@devbox", E::invalidUser),
        fails("fe80::1", E::invalidPort),
        fails("[::1]", E::invalidPort),
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = SSHHostAddress::parse(c.text);
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<E>(parsed));
            EXPECT_EQ(std::get<E>(parsed), *c.error);
        } else {
            ASSERT_TRUE(std::holds_alternative<SSHHostAddress>(parsed));
            const auto& a = std::get<SSHHostAddress>(parsed);
            EXPECT_EQ(a.hostname, c.hostname);
            EXPECT_EQ(a.user, c.user);
            EXPECT_EQ(a.port, c.port);
        }
    }
}

TEST(SSHHostAddress, LabelsAndSentences) {
    const std::vector<std::pair<std::string, std::string>> labels{
        {"devbox.lan", "devbox"}, {"10.0.0.5", "10.0.0.5"},  {"1.2.3.x", "1"}, {"a..b", "a"},
        {".lan", ".lan"},         {"localhost", "localhost"}};
    for (const auto& [host, label] : labels)
        EXPECT_EQ(SSHHostAddress{host}.label(), label) << host;

    EXPECT_EQ(SSHHostAddress::errorDescription(E::empty), "Type an SSH host address.");
    EXPECT_EQ(SSHHostAddress::errorDescription(E::useSSH),
              "Use ssh://user@host or a host name; HTTPS is not an SSH address.");
    EXPECT_EQ(SSHHostAddress::errorDescription(E::invalidHost), "Enter a valid SSH host name.");
    EXPECT_EQ(SSHHostAddress::errorDescription(E::invalidUser), "Enter a valid SSH user name.");
    EXPECT_EQ(SSHHostAddress::errorDescription(E::invalidPort),
              "SSH port must be between 1 and 65535.");
}

}  // namespace
}  // namespace app
