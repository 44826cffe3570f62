// The saved-hosts registry and its file, in a temporary folder.
#include "daemon/remote/hosts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/posix/files.h"
#include "support/siphash.h"

namespace {

namespace fs = std::filesystem;
using events::RemoteHost;

// Gives each test a new folder. The registry file sits two missing folders deep, so a first save
// has to create both of them.
class HostRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/orvane-hosts-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        file_ = folder_ / "deep" / "er" / "hosts.json";
    }
    void TearDown() override { fs::remove_all(folder_); }

    static mode_t mode_of(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The mask drops the file type but keeps the set-id and sticky bits, so a comparison with
        // 0700 also proves those are off.
        return st.st_mode & 07777;
    }

    fs::path folder_;
    fs::path file_;
};

// One host with a user and an unusual port, one without a user on port 22: together they cover
// both forms of the user member.
const RemoteHost kBuild{"b1", "Build box", "build.example", "dev", 2222};
const RemoteHost kPlain{"p1", "Plain", "10.0.0.7", std::nullopt, 22};

TEST_F(HostRegistryTest, FirstAddCreatesPrivateFolderAndFileWithExactBytes) {
    auto registry = hosts::HostRegistry::load_at(file_);
    EXPECT_TRUE(registry.hosts().empty());
    auto hash = registry.add(kBuild);
    ASSERT_TRUE(hash.ok()) << hash.message();
    ASSERT_TRUE(registry.add(kPlain).ok());

    EXPECT_EQ(mode_of(folder_ / "deep"), 0700u);
    EXPECT_EQ(mode_of(folder_ / "deep" / "er"), 0700u);
    EXPECT_EQ(mode_of(file_), 0600u);
    // Pins the member order, the two-space indent, the written-out null user and the lack of a
    // final newline.
    const std::string expected =
        "[\n"
        "  {\n"
        "    \"id\": \"b1\",\n"
        "    \"label\": \"Build box\",\n"
        "    \"hostname\": \"build.example\",\n"
        "    \"user\": \"dev\",\n"
        "    \"port\": 2222\n"
        "  },\n"
        "  {\n"
        "    \"id\": \"p1\",\n"
        "    \"label\": \"Plain\",\n"
        "    \"hostname\": \"10.0.0.7\",\n"
        "    \"user\": null,\n"
        "    \"port\": 22\n"
        "  }\n"
        "]";
    EXPECT_EQ(posix::read_file(file_), expected);
    // A leftover temporary file here would mean the save did not finish its replacement of the
    // real one.
    EXPECT_FALSE(fs::exists(folder_ / "deep" / "er" / "hosts.json.tmp"));

    // Read back as saved; an absent user stays absent.
    auto again = hosts::HostRegistry::load_at(file_);
    EXPECT_EQ(again.hosts(), (std::vector<RemoteHost>{kBuild, kPlain}));
    EXPECT_TRUE(again.contains(kPlain));
    // Differs from the saved host only in having an empty user instead of none, and contains must
    // tell the two apart.
    RemoteHost with_user = kPlain;
    with_user.user = "";
    EXPECT_FALSE(again.contains(with_user));
}

TEST_F(HostRegistryTest, EmptyListIsTwoBytesAndHashesLikeThem) {
    auto registry = hosts::HostRegistry::load_at(file_);
    ASSERT_TRUE(registry.add(kPlain).ok());
    // Removing the only host leaves an empty list to save, and the returned hash must be that of
    // the bytes in the file.
    auto hash = registry.remove("p1");
    ASSERT_TRUE(hash.ok()) << hash.message();
    EXPECT_EQ(posix::read_file(file_), "[]");
    EXPECT_EQ(*hash, support::length_prefixed_hash_hex("[]"));
    // The fixed value guards the hash function itself; the comparison above would still pass if
    // both sides changed together.
    EXPECT_EQ(*hash, "68905a04a683c9ec");
    // The same list saved twice gives the same hash.
    EXPECT_EQ(*registry.save({}), *hash);
}

TEST_F(HostRegistryTest, ChangesAndTheirRefusals) {
    auto registry = hosts::HostRegistry::load_at(file_);
    ASSERT_TRUE(registry.add(kBuild).ok());
    ASSERT_TRUE(registry.add(kPlain).ok());
    // Kept so that the end of the refusals can show that none of them touched the file.
    const auto before = posix::read_file(file_);

    // Only the label differs from a saved host: the id alone decides that an add is a duplicate.
    RemoteHost same_id = kPlain;
    same_id.label = "Other";
    EXPECT_EQ(registry.add(same_id).message(), "host ID already exists");
    RemoteHost stranger = kPlain;
    stranger.id = "nobody";
    EXPECT_EQ(registry.update(stranger).message(), "unknown host");
    EXPECT_EQ(registry.remove("nobody").message(), "unknown host");
    // The id is a known one, so this refusal comes from validation and not from the look-up.
    RemoteHost invalid = kPlain;
    invalid.hostname = "-oProxyCommand=x";
    EXPECT_EQ(registry.update(invalid).message(), "invalid SSH hostname");
    EXPECT_EQ(posix::read_file(file_), before);

    // An update keeps the host's place.
    RemoteHost moved = kBuild;
    // kBuild is first of the two, so an update done as remove and append would put it last and
    // fail the comparison below.
    moved.hostname = "new.example";
    ASSERT_TRUE(registry.update(moved).ok());
    EXPECT_EQ(registry.hosts(), (std::vector<RemoteHost>{moved, kPlain}));
    // A fresh load must agree with the list in memory, which shows that the update reached the
    // file.
    EXPECT_EQ(hosts::HostRegistry::load_at(file_).hosts(), registry.hosts());
}

TEST_F(HostRegistryTest, UnreadableFileIsReportedAndReplacedByTheNextChange) {
    fs::create_directories(file_.parent_path());
    // Well-formed JSON whose id is a number, so it is the host record that is refused and not the
    // syntax.
    ASSERT_TRUE(posix::write_file(file_, "[{\"id\": 1}]").ok());
    ::testing::internal::CaptureStderr();
    auto registry = hosts::HostRegistry::load_at(file_);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Loading still returns a usable registry, only empty, and the complaint goes to standard
    // error.
    EXPECT_TRUE(registry.hosts().empty());
    EXPECT_TRUE(said.starts_with("Cannot read saved Orvane hosts: ")) << said;
    EXPECT_TRUE(said.ends_with("\n")) << said;

    // The add starts from the empty list, so the file then holds this host alone and nothing of
    // its former content.
    ASSERT_TRUE(registry.add(kPlain).ok());
    EXPECT_EQ(hosts::HostRegistry::load_at(file_).hosts(), std::vector<RemoteHost>{kPlain});

    // A missing file says nothing.
    ::testing::internal::CaptureStderr();
    (void)hosts::HostRegistry::load_at(folder_ / "none.json");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(HostRegistryTest, FileReaderAcceptsMissingUserAndOtherMembers) {
    // Also covers white space around the array and members in another order than the one the
    // registry writes.
    ASSERT_TRUE(posix::write_file(folder_ / "h.json",
                                  " [{\"port\": 22, \"hostname\": \"h\", \"label\": \"L\", "
                                  "\"id\": \"i\", \"extra\": [1]}]\n")
                    .ok());
    auto registry = hosts::HostRegistry::load_at(folder_ / "h.json");
    EXPECT_EQ(registry.hosts(), (std::vector<RemoteHost>{{"i", "L", "h", std::nullopt, 22}}));
}

TEST_F(HostRegistryTest, PathsWithoutAFolderToWriteIn) {
    // Neither an empty path nor the root names a file, so loading gives a registry but the first
    // change is refused.
    auto empty = hosts::HostRegistry::load_at("");
    EXPECT_EQ(empty.add(kPlain).message(), "invalid hosts path");
    // A refused add must not leave the host in memory either.
    EXPECT_TRUE(empty.hosts().empty());
    auto root = hosts::HostRegistry::load_at("/");
    EXPECT_EQ(root.add(kPlain).message(), "invalid hosts path");

    const char* saved = std::getenv("ORVANE_HOSTS_FILE");
    // Copied into a string because the setenv calls below may invalidate the pointer from getenv.
    std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("ORVANE_HOSTS_FILE", "", 1);
    // Set but empty gives an empty path; the default under HOME is used only when the variable is
    // unset.
    EXPECT_EQ(hosts::hosts_file_path(), fs::path());
    ::setenv("ORVANE_HOSTS_FILE", (folder_ / "x.json").c_str(), 1);
    EXPECT_EQ(hosts::hosts_file_path(), folder_ / "x.json");
    ::unsetenv("ORVANE_HOSTS_FILE");
    const char* home = std::getenv("HOME");
    EXPECT_EQ(hosts::hosts_file_path(),
              fs::path(home ? home : "") / "Library/Application Support/Orvane/hosts.json");
    // The environment belongs to the whole test process, so a former value is put back. Without
    // one, the variable is already unset at this point.
    if (old) ::setenv("ORVANE_HOSTS_FILE", old->c_str(), 1);
}

// Checks each rule by damaging one field of a valid host, with one case that breaks two fields to
// fix the order of the rules.
TEST(HostValidation, Table) {
    struct Case {
        RemoteHost host;
        const char* error;  // null: valid
    };
    const RemoteHost ok{"id", "A label with spaces", "host.example", "me", 22};
    // Works on a copy of the valid host, so no case can affect another.
    auto with = [&](auto change) {
        RemoteHost h = ok;
        change(h);
        return h;
    };
    // Length limits are tested on both sides: an id of 128 passes and 129 fails, a host name of
    // 255 passes and 256 fails. A bad label gives the same message as a bad id, and control
    // characters in it count as bad.
    const Case cases[] = {
        {ok, nullptr},
        {with([](RemoteHost& h) { h.id = std::string(128, 'i'); }), nullptr},
        {with([](RemoteHost& h) { h.id = std::string(129, 'i'); }),
         "host ID and label must be nonempty"},
        {with([](RemoteHost& h) { h.id = ""; }), "host ID and label must be nonempty"},
        {with([](RemoteHost& h) { h.label = "tab\there"; }), "host ID and label must be nonempty"},
        {with([](RemoteHost& h) { h.label = "c1\u0085"; }), "host ID and label must be nonempty"},
        {with([](RemoteHost& h) { h.hostname = ""; }), "invalid SSH hostname"},
        {with([](RemoteHost& h) { h.hostname = "-oProxyCommand=sh"; }), "invalid SSH hostname"},
        {with([](RemoteHost& h) { h.hostname = "two words"; }), "invalid SSH hostname"},
        {with([](RemoteHost& h) { h.hostname = "no\u00a0break"; }), "invalid SSH hostname"},
        {with([](RemoteHost& h) { h.hostname = "u@host"; }), "invalid SSH hostname"},
        {with([](RemoteHost& h) { h.hostname = "a/b"; }), "invalid SSH hostname"},
        {with([](RemoteHost& h) { h.hostname = std::string(255, 'h'); }), nullptr},
        {with([](RemoteHost& h) { h.hostname = std::string(256, 'h'); }), "invalid SSH hostname"},
        {with([](RemoteHost& h) { h.hostname = "fe80::1"; }), nullptr},
        {with([](RemoteHost& h) { h.user = ""; }), "invalid SSH username"},
        {with([](RemoteHost& h) { h.user = "-l"; }), "invalid SSH username"},
        {with([](RemoteHost& h) { h.user = std::string(65, 'u'); }), "invalid SSH username"},
        {with([](RemoteHost& h) { h.user = std::nullopt; }), nullptr},
        // The first failing rule speaks.
        {with([](RemoteHost& h) {
             h.user = "";
             h.port = 0;
         }),
         "invalid SSH username"},
        {with([](RemoteHost& h) { h.port = 0; }), "SSH port must be positive"},
        {with([](RemoteHost& h) { h.port = 65535; }), nullptr},
    };
    for (const auto& c : cases) {
        auto got = hosts::validate(c.host);
        if (c.error) {
            // The id and host name are printed because a failure inside the loop would not
            // otherwise say which case it was.
            EXPECT_EQ(got.message(), c.error) << c.host.id << " " << c.host.hostname;
        } else {
            EXPECT_TRUE(got.ok()) << got.message() << " " << c.host.hostname;
        }
    }
}

}  // namespace
