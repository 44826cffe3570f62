// The start-up facts of the running test binary itself; replacing the
// executable is shown end to end (daemon_process_e2e_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "daemon/server/stale.h"

namespace startup {
namespace {

TEST(Stale, IdentityIsTheExecutableFileAndCaptureKeepsItUnchanged) {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    ASSERT_GT(n, 0);
    path.resize(static_cast<std::size_t>(n));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);

    auto identity = exe_identity();
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->device, st.st_dev);
    EXPECT_EQ(identity->inode, st.st_ino);
    EXPECT_EQ(identity->mtime_seconds, st.st_mtim.tv_sec);
    EXPECT_EQ(identity->mtime_nanoseconds, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));

    capture();
    const std::uint64_t started = started_at();
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    capture();  // a second capture changes nothing
    EXPECT_EQ(started_at(), started);
    // Another test may have captured first; either way it is a time of this run.
    EXPECT_GT(started, 0u);
    EXPECT_LE(started, static_cast<std::uint64_t>(now));
    EXPECT_FALSE(stale());
}

}  // namespace
}  // namespace startup
