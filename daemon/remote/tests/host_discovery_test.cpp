// Turning the Tailscale tool's status and the DHCP lease file into hosts.
#include "daemon/remote/host_discovery.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/json/parser.h"
#include "support/posix/files.h"

namespace {

using events::RemoteHost;

RemoteHost found(std::string id, std::string label, std::string hostname) {
    return RemoteHost{std::move(id), std::move(label), std::move(hostname), std::nullopt, 22};
}

// The peers the fixture's status lists, sorted by label; "resolver" is the one
// peer whose name this machine resolves.
const std::vector<RemoteHost> kFixturePeers = {
    // "build" and "Build" are equal in lower case: the key order of Peer
    // (nodekey:10 before nodekey:50) decides. "Buil" sorts before both.
    found("buil.tail1234.ts.net", "Buil", "buil.tail1234.ts.net"),
    found("build2.tail1234.ts.net", "build", "100.64.0.10"),
    found("build.tail1234.ts.net", "Build", "100.64.0.50"),
    // Only IPv6: the name, without a look-up; an empty HostName: the name.
    found("mini.tail1234.ts.net", "mini.tail1234.ts.net", "mini.tail1234.ts.net"),
    found("resolver.tail1234.ts.net", "resolver", "resolver.tail1234.ts.net"),
};

TEST(TailnetHosts, FixtureStatusGivesTheExactList) {
    const auto text = posix::read_file(ORVANE_DAEMON_TEST_FIXTURES "/tailscale-status.json");
    ASSERT_TRUE(text);
    auto status = json::parse(*text);
    ASSERT_TRUE(status.ok()) << status.message();
    std::vector<std::string> asked;
    auto list = hosts::tailnet_hosts(*status, [&](const std::string& name) {
        asked.push_back(name);
        return name == "resolver.tail1234.ts.net";
    });
    EXPECT_EQ(list, kFixturePeers);
    // Looked up once per peer with an IPv4 address that got that far, never
    // for IPv6-only ones.
    const std::multiset<std::string> expected_asks = {
        "build2.tail1234.ts.net", "build.tail1234.ts.net", "resolver.tail1234.ts.net",
        "-oProxyCommand=x"};
    EXPECT_EQ(std::multiset<std::string>(asked.begin(), asked.end()), expected_asks);
}

TEST(TailnetHosts, StatusWithoutPeersGivesNothing) {
    for (const char* text : {"{}", "{\"Peer\": []}", "{\"Peer\": null}", "[1]"}) {
        auto status = json::parse(text);
        ASSERT_TRUE(status.ok());
        EXPECT_TRUE(hosts::tailnet_hosts(*status, [](const std::string&) { return true; }).empty())
            << text;
    }
}

TEST(LeaseHosts, Table) {
    const std::uint64_t now = 0x60000000;
    const std::string leases =
        "junk before the first block\n"
        "{\n\tname=alpha\n\tip_address=192.168.64.2\n\tlease=0x60000010\n}\n"
        // The same name with a later expiry wins; the address comes from it.
        "{\n\tname=alpha\n\tip_address=192.168.64.9\n\tlease=0x0x60000FFF\n}\n"
        // Expired, and expiring this very second: not listed.
        "{\n\tname=old\n\tip_address=192.168.64.3\n\tlease=0x5fffffff\n}\n"
        "{\n\tname=now\n\tip_address=192.168.64.4\n\tlease=0x60000000\n}\n"
        // No name: labelled with its address; spaces after "=" are trimmed,
        // upper-case digits read.
        "{\r\n  ip_address=192.168.64.5\r\n  lease=   0x6000ABCD  \r\n}\n"
        // A space before "=" does not match the key; not IPv4; bad hex.
        "{\n\tname=spaced\n\tip_address =192.168.64.6\n\tlease=0x60000010\n}\n"
        "{\n\tname=six\n\tip_address=fe80::1\n\tlease=0x60000010\n}\n"
        "{\n\tname=hex\n\tip_address=192.168.64.7\n\tlease=0xzz\n}\n"
        "{\n\tname=Beta\n\tip_address=192.168.64.8\n\tlease=0x+60000010\n}\n";
    EXPECT_EQ(hosts::lease_hosts(leases, now),
              (std::vector<RemoteHost>{found("192.168.64.5", "192.168.64.5", "192.168.64.5"),
                                       found("192.168.64.9", "alpha", "192.168.64.9"),
                                       found("192.168.64.8", "Beta", "192.168.64.8")}));
}

TEST(LabelOrder, LowerCaseFormsBytewiseAndPrefixesFirst) {
    EXPECT_TRUE(hosts::label_before("Buil", "build"));
    EXPECT_FALSE(hosts::label_before("Build", "build"));
    EXPECT_FALSE(hosts::label_before("build", "Build"));
    EXPECT_TRUE(hosts::label_before("a", "B"));
    // Full mapping: "İ" lowers to "i" and a combining dot, after plain "i".
    EXPECT_TRUE(hosts::label_before("i", "\u0130"));
    EXPECT_TRUE(hosts::label_before("\u00c9cole", "\u00e9t\u00e9"));
}

}  // namespace
