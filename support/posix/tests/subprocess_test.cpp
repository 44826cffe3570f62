/*
 * Runs real child processes through posix::run_subprocess and checks what comes back: captured
 * output, exit status, the time limit and the error text when nothing could be started. Most tests
 * build a request around a small shell script, adjust its fields and compare the result. The
 * scripts need a POSIX shell, and one of them reads /proc.
 */
#include "support/posix/subprocess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "support/posix/tests/run_on_pty.h"

namespace {

using namespace std::chrono_literals;

posix::SubprocessRequest shell(std::string script) {
    posix::SubprocessRequest req;
    req.argv = {"sh", "-c", std::move(script)};
    return req;
}

TEST(Subprocess, CapturesBothStreamsAndTheExitStatus) {
    struct Case {
        std::string script;
        std::string out;
        std::string err;
        // In order: whether a signal ended the child, the exit code, the signal number. The value
        // that does not apply is 0.
        posix::ExitStatus status;
    };
    // The large case writes all of standard output before any standard error, so a reader that
    // drained standard error to its end first would leave the child stuck on a full pipe.
    const Case cases[] = {
        {"printf out; printf err >&2; exit 4", "out", "err", {false, 4, 0}},
        {"exit 0", "", "", {false, 0, 0}},
        {"printf x; kill -TERM $$", "x", "", {true, 0, SIGTERM}},
        // More than a pipe holds on both streams at once: neither may stall.
        {"head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2",
         std::string(300000, '\0'),
         std::string(200000, '\0'),
         {false, 0, 0}},
        // Standard input is empty, not ours.
        {"cat; printf done", "done", "", {false, 0, 0}},
    };
    for (const auto& c : cases) {
        auto got = posix::run_subprocess(shell(c.script));
        ASSERT_TRUE(got.ok()) << got.message();
        EXPECT_EQ(got->out, c.out) << c.script;
        EXPECT_EQ(got->err, c.err) << c.script;
        EXPECT_EQ(got->status, c.status) << c.script;
        EXPECT_FALSE(got->timed_out) << c.script;
    }
}

TEST(Subprocess, TimeLimitKillsTheChildAndWhatItStarted) {
    // The shell prints the background sleep's process id and then waits, so both are alive at the
    // limit. The sleep also inherits the output pipe: killing only the shell would leave that pipe
    // open for up to 30 seconds.
    auto req = shell("sleep 30 & echo $!; wait");
    req.time_limit = 300ms;
    auto got = posix::run_subprocess(req);
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_TRUE(got->timed_out);
    EXPECT_EQ(got->status, (posix::ExitStatus{true, 0, SIGKILL}));
    // atoi gives 0 when there are no digits, and the next check stops the test before such a value
    // is used as a process id.
    const pid_t background = std::atoi(got->out.c_str());
    ASSERT_GT(background, 0) << got->out;
    // Reparented and collected by init once killed.
    EXPECT_TRUE(posix_test::gone_within(background, 20s));
}

TEST(Subprocess, UsesTheGivenEnvironmentAndDirectoryAndNoOtherDescriptors) {
    // Plain pipe() does not set close-on-exec, so both ends would show up in the child's
    // descriptor list unless the call keeps them out.
    int leaky[2];
    ASSERT_EQ(::pipe(leaky), 0);
    auto req = shell("printf '%s|%s|%s|' \"$X\" \"${HOME-unset}\" \"$(pwd -P)\"; ls /proc/$$/fd");
    req.argv[0] = "/bin/sh";
    // This list replaces the whole environment, which is why HOME must read as unset. PATH is
    // included so that the shell can find ls.
    req.env = std::vector<std::string>{"X=1 2", "PATH=/usr/bin:/bin"};
    req.cwd = "/";
    auto got = posix::run_subprocess(req);
    ::close(leaky[0]);
    ::close(leaky[1]);
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_EQ(got->out, "1 2|unset|/|0\n1\n2\n");
    EXPECT_EQ(got->err, "");
}

TEST(Subprocess, StartFailuresCarryTheSystemsText) {
    struct Case {
        std::vector<std::string> argv;
        std::optional<std::string> cwd;
        std::string error;
    };
    const Case cases[] = {
        {{"no-such-program-anywhere"}, {}, "No such file or directory (os error 2)"},
        {{"/nonexistent/program"}, {}, "No such file or directory (os error 2)"},
        {{"/etc/passwd"}, {}, "Permission denied (os error 13)"},
        {{"true"}, "/nonexistent-directory", "No such file or directory (os error 2)"},
        {{}, {}, "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        posix::SubprocessRequest req;
        req.argv = c.argv;
        req.cwd = c.cwd;
        auto got = posix::run_subprocess(req);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.message(), c.error);
        // A child that was created but could not start its program must already have been reaped
        // when the call returns.
        EXPECT_EQ(posix_test::zombie_children(), std::vector<pid_t>{});
    }
}

}  // namespace

namespace {

TEST(Subprocess, KeepsAtMostTheGivenOutputAndStillReadsToTheEnd) {
    // 3000000 bytes exceed the 1048576 kept. If reading merely paused at the cap, head would block
    // on a full pipe, and neither "tail" nor exit code 3 would ever arrive.
    posix::SubprocessRequest req = shell("head -c 3000000 /dev/zero; printf tail >&2; exit 3");
    req.max_output = 1 << 20;
    auto got = posix::run_subprocess(req);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->out.size(), std::size_t{1} << 20);
    EXPECT_EQ(got->err, "tail");
    EXPECT_FALSE(got->timed_out);
    EXPECT_EQ(got->status.code, 3);
}

}  // namespace
