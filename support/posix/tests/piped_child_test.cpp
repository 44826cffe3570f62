#include "support/posix/piped_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/posix/tests/run_on_pty.h"

namespace {

using namespace std::chrono_literals;

posix::PipedChildRequest piped_shell(std::string script) {
    posix::PipedChildRequest req;
    req.argv = {"sh", "-c", std::move(script)};
    return req;
}

std::string read_to_end(posix::Fd& fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

void write_fully(posix::Fd& fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
}

TEST(PipedChild, StreamsBothWaysWhileTheChildRuns) {
    auto child = posix::spawn_piped(piped_shell("while read line; do echo \"got $line\"; done; echo bye >&2"));
    ASSERT_TRUE(child.ok()) << child.message();
    write_fully(child->in(), "one\n");
    // The answer to the first line arrives before the second is written.
    char buf[64];
    const ssize_t n = ::read(child->out().get(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "got one\n");
    write_fully(child->in(), "two\n");
    child->in().reset();
    EXPECT_EQ(read_to_end(child->out()), "got two\n");
    EXPECT_EQ(read_to_end(child->err()), "bye\n");
    auto ended = child->wait_within(20s);
    ASSERT_TRUE(ended.ok()) << ended.message();
    EXPECT_FALSE(ended->timed_out);
    EXPECT_TRUE(ended->status.success());
}

// Ignored and blocked signals, and descriptors without close-on-exec, are
// this process's business, not the child's.
TEST(PipedChild, StartsWithDefaultSignalsAndOnlyItsOwnDescriptors) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previous), 0);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old), 0);
    const int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    ASSERT_GE(leaked, 3);

    auto child = posix::spawn_piped(
        piped_shell("grep -E '^(SigIgn|SigBlk)' /proc/self/status; ls /proc/self/fd | sort -n | tr '\\n' ' '"));
    ::close(leaked);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_TRUE(child.ok()) << child.message();
    child->in().reset();
    const std::string out = read_to_end(child->out());
    auto mask_of = [&](const std::string& key) -> unsigned long long {
        const auto at = out.find(key + ":\t");
        if (at == std::string::npos) return ~0ULL;
        return std::strtoull(out.c_str() + at + key.size() + 2, nullptr, 16);
    };
    // None at all: also the C library's own signals, which its posix_spawn
    // would leave ignored, and any that whoever started this test ignored.
    EXPECT_EQ(mask_of("SigIgn"), 0u) << out;
    EXPECT_EQ(mask_of("SigBlk"), 0u) << out;
    // ls itself holds one more descriptor, for the directory it lists.
    EXPECT_NE(out.find("\n0 1 2 3 "), std::string::npos) << out;
    EXPECT_EQ(out.find(" 4 "), std::string::npos) << out;
    ASSERT_TRUE(child->wait_within(20s).ok());
}

// A child whose output nobody reads (a desktop opener, a browser started
// in its place) writes it to /dev/null: it neither blocks on a full pipe
// nor dies of SIGPIPE once the parent has gone.
TEST(PipedChild, OutputNotPipedGoesToDevNull) {
    posix::PipedChildRequest req = piped_shell("head -c 200000 /dev/zero; [ -c /dev/stdout ] && echo device >&2");
    req.pipe_stdin = false;
    req.pipe_stdout = false;
    auto child = posix::spawn_piped(req);
    ASSERT_TRUE(child.ok()) << child.message();
    EXPECT_FALSE(child->out().valid());
    EXPECT_EQ(read_to_end(child->err()), "device\n");
    auto ended = child->wait_within(20s);
    ASSERT_TRUE(ended.ok()) << ended.message();
    EXPECT_TRUE(ended->status.success());
}

TEST(PipedChild, TimeLimitKillsTheWholeGroup) {
    auto child = posix::spawn_piped(piped_shell("sleep 60 & echo $!; wait"));
    ASSERT_TRUE(child.ok()) << child.message();
    char buf[32];
    const ssize_t n = ::read(child->out().get(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    const pid_t background = std::atoi(std::string(buf, static_cast<std::size_t>(n)).c_str());
    ASSERT_GT(background, 0);
    auto ended = child->wait_within(200ms);
    ASSERT_TRUE(ended.ok()) << ended.message();
    EXPECT_TRUE(ended->timed_out);
    EXPECT_EQ(ended->status, (posix::ExitStatus{true, 0, SIGKILL}));
    EXPECT_TRUE(posix_test::gone_within(background, 20s));
}

TEST(PipedChild, AMissingProgramFailsToStart) {
    posix::PipedChildRequest req;
    req.argv = {"/nonexistent/program"};
    auto child = posix::spawn_piped(req);
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.message(), "No such file or directory (os error 2)");
}

}  // namespace
