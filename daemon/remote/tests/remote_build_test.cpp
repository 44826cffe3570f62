// Which local build a far host gets, the build id, and the checksum the far
// shell compares an upload with.
#include "daemon/remote/remote_build.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/posix/files.h"
#include "support/posix/subprocess.h"
#include "support/siphash.h"

namespace {

namespace fs = std::filesystem;

// The id is a function of the executable's bytes alone: the expected value is hashed afresh from
// the file on disk, and a second call has to give the same 16 hex digits. The install tests use
// the id as the name of the far folder, so an id that varied between calls would look for the
// build in the wrong place.
TEST(RemoteBuild, TheBuildIdIsTheHashOfTheRunningExecutable) {
    const auto exe = remote::executable_path();
    ASSERT_TRUE(exe);
    const auto bytes = posix::read_file(*exe);
    ASSERT_TRUE(bytes);
    const std::string id = remote::build_id();
    EXPECT_EQ(id, support::length_prefixed_hash_hex(*bytes));
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id, remote::build_id());
}

TEST(RemoteBuild, HostAnswersFindTheirBuild) {
    char pattern[] = "/tmp/orvane-builds-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    const fs::path dir = ::mkdtemp(pattern);
    for (const char* folder : {"x86_64-unknown-linux-musl", "aarch64-unknown-linux-musl"}) {
        fs::create_directories(dir / folder);
        // The files hold five bytes of text and lack the execute bit, so a lookup that passes here
        // depends on neither content nor mode.
        std::ofstream(dir / folder / "orvane-daemon") << "build";
    }
    ::setenv("ORVANE_REMOTE_BINARIES", dir.c_str(), 1);
    struct Case {
        const char* answer;
        const char* folder;  // null: no build
    };
    // Space around the answer is ignored, but the system name is matched with its case and an
    // extra word spoils the match. "arm64" and "aarch64" lead to the same folder, yet only after
    // "Linux".
    const Case cases[] = {
        {"Linux x86_64", "x86_64-unknown-linux-musl"},
        {"  Linux x86_64\n", "x86_64-unknown-linux-musl"},
        {"Linux aarch64", "aarch64-unknown-linux-musl"},
        {"Linux arm64", "aarch64-unknown-linux-musl"},
        {"Darwin arm64", nullptr},
        {"linux x86_64", nullptr},
        {"Linux x86_64 extra", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto found = remote::binary_for(c.answer);
        if (c.folder)
            EXPECT_EQ(found, dir / c.folder / "orvane-daemon") << c.answer;
        else
            EXPECT_FALSE(found) << c.answer;
    }
    // A folder without the target's build: none.
    fs::remove(dir / "aarch64-unknown-linux-musl" / "orvane-daemon");
    // The target's folder is still there, so finding the folder is not enough: the file itself has
    // to exist.
    EXPECT_FALSE(remote::binary_for("Linux arm64"));
    ::unsetenv("ORVANE_REMOTE_BINARIES");
    fs::remove_all(dir);
}

TEST(RemoteBuild, TheChecksumIsTheOneCksumPrints) {
    // The POSIX checksum also runs over the length, low byte first and without leading zero bytes.
    // 70000 is 0x011170 and adds three bytes, while the empty string adds none. The 0x9c bytes
    // have the top bit set, which would show up a char that is sign-extended before it indexes a
    // table.
    for (const std::string& bytes :
         {std::string(), std::string("a"), std::string(70000, '\x9c'), std::string("123456789")}) {
        char pattern[] = "/tmp/orvane-cksum-XXXXXX";
        const int fd = ::mkstemp(pattern);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        posix::SubprocessRequest request;
        request.argv = {"cksum", pattern};
        auto ran = posix::run_subprocess(request);
        ::unlink(pattern);
        ASSERT_TRUE(ran.ok()) << ran.message();
        // cksum prints checksum, size and file name, separated by single spaces.
        EXPECT_EQ(ran->out, std::to_string(remote::posix_cksum(bytes)) + " " +
                                std::to_string(bytes.size()) + " " + pattern + "\n");
    }
}

}  // namespace
