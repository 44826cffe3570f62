/*
 * Checks how a child on a pseudo-terminal can be signalled, waited for and dropped, using real
 * short-lived programs. start opens the terminal and spawns the child, and ended tells when it has
 * exited while leaving its status uncollected. The tests turn on that gap: an exited child can
 * still be signalled until wait collects it, and a child whose handle is dropped must still be
 * collected.
 */
#include "support/posix/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <thread>

#include "support/posix/tests/run_on_pty.h"

namespace {

using namespace std::chrono_literals;

// Members are destroyed last to first, so the child handle goes before the master, whose closing
// hangs up the terminal.
struct Started {
    posix::PtyPair pty;
    posix::ChildProcess child;
};

Started start(std::vector<std::string> argv) {
    auto pair = posix::open_pty({80, 24});
    EXPECT_TRUE(pair.ok()) << pair.message();
    auto child = posix::spawn_on_pty(posix_test::request(std::move(argv)), pair->slave.get());
    EXPECT_TRUE(child.ok()) << child.message();
    pair->slave.reset();
    return {std::move(*pair), std::move(*child)};
}

// Waits until the child has ended without reaping it.
bool ended(const posix::ChildProcess& child) {
    // A pidfd turns readable when its process ends; a timeout after 20 seconds or a failed poll
    // gives false.
    pollfd fd{child.pidfd(), POLLIN, 0};
    return ::poll(&fd, 1, 20000) == 1;
}

TEST(ChildProcess, SignalsReachTheChildUntilItIsReaped) {
    auto s = start({"true"});
    ASSERT_TRUE(ended(s.child));
    // Ended but not collected: the process still exists, so the signal is delivered.
    EXPECT_TRUE(s.child.killer().kill().ok());
    auto status = s.child.wait();
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(status->success());

    for (auto result : {s.child.killer().kill(), s.child.signal(SIGTERM)}) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), "No such process (os error 3)");
        EXPECT_EQ(result.error().code, ESRCH);
    }
    // Waiting again gives the status already collected.
    auto again = s.child.wait();
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->success());
}

TEST(ChildProcess, KillHangsUpARunningChildWhileAnotherThreadWaits) {
    auto s = start({"sleep", "30"});
    auto try_status = s.child.try_wait();
    ASSERT_TRUE(try_status.ok());
    EXPECT_FALSE(try_status->has_value());

    auto killer = s.child.killer();
    posix::ExitStatus seen;
    std::thread waiter([&] {
        auto status = s.child.wait();
        if (status) seen = *status;
    });
    EXPECT_TRUE(killer.kill().ok());
    waiter.join();
    EXPECT_EQ(seen, (posix::ExitStatus{true, 0, SIGHUP}));
    EXPECT_EQ(killer.kill().message(), "No such process (os error 3)");
}

TEST(ChildProcess, AbandonedChildrenAreReaped) {
    // One that has already ended, one still running when dropped, and one
    // dropped through assignment.
    auto done = start({"true"});
    auto running = start({"sleep", "0.3"});
    auto replaced = start({"true"});
    // Taken before the moves below, after which the handles no longer stand for these processes.
    const pid_t pids[] = {done.child.pid(), running.child.pid(), replaced.child.pid()};
    ASSERT_TRUE(ended(done.child));
    { posix::ChildProcess dropped = std::move(done.child); }
    { posix::ChildProcess dropped = std::move(running.child); }
    auto fresh = start({"true"});
    replaced.child = std::move(fresh.child);
    auto last = replaced.child.wait();
    ASSERT_TRUE(last.ok());

    // A zombie keeps its /proc entry, so only a collected child passes.
    for (pid_t pid : pids)
        EXPECT_TRUE(posix_test::gone_within(pid, 20s)) << pid;
}

}  // namespace
