/*
 * Exercises TerminalLock: who owns it, the order in which waiting threads get it, its release
 * through withLock, the stops on misuse, and the profiling output for waits and holds. A peer
 * struct reads the ticket counters and the waiter count, and the ordering helper uses that count
 * to queue threads one at a time, which makes the expected order certain. Misuse is checked in
 * child processes because it ends the process. The profiling checks run in children too, with
 * their own environment, and return a description of the first mismatch or an empty string.
 */
#include "tervix/core/terminal/terminal_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/result.h"
#include "tervix/core/diagnostics/profiling_stats.h"
#include "tervix/core/diagnostics/terminal_profiling.h"
#include "tervix/core/tests/child_environment.h"
#include "tervix/core/tests/stderr_capture.h"
#include "tervix/core/threads/thread_tag.h"

namespace tervix {

// Reads and sets the lock's bookkeeping, which nothing outside shows.
struct TerminalLockTestPeer {
    // Takes only the inner mutex that guards the bookkeeping, not the lock itself, so it works
    // while another thread holds the lock.
    static std::int64_t waiters(TerminalLock& lock) {
        std::lock_guard guard(lock.mutex_);
        return lock.waiters_;
    }
    // Both counters are read under one guard, so they belong to the same moment.
    static std::pair<std::uint64_t, std::uint64_t> tickets(TerminalLock& lock) {
        std::lock_guard guard(lock.mutex_);
        return {lock.nextTicket_, lock.nowServing_};
    }
    // Only for a free lock without waiters: equal counters mean nobody holds a ticket, and moving
    // them would strand any ticket already given out.
    static void startTicketsAt(TerminalLock& lock, std::uint64_t ticket) {
        std::lock_guard guard(lock.mutex_);
        lock.nextTicket_ = lock.nowServing_ = ticket;
    }
};

namespace {

using Peer = TerminalLockTestPeer;

// Waits for exactly this count and has no timeout, so a waiter that never registers makes the test
// hang rather than fail.
void waitForWaiters(TerminalLock& lock, std::int64_t count) {
    while (Peer::waiters(lock) != count)
        std::this_thread::yield();
}

// While the caller holds the lock, three threads ask for it one after the
// other; each one asks only once the one before is asleep in lock(), so
// their tickets are in thread order. Returns the order they got the lock in.
std::vector<int> acquisitionOrderOfThreeWaiters(TerminalLock& lock,
                                                const char* waiterTag = nullptr) {
    // Needs no mutex of its own: the threads append only while holding the lock, and it is
    // returned after all of them have been joined.
    std::vector<int> order;
    lock.lock();
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        // i is captured by value because the loop changes it while the thread is running.
        threads.emplace_back([&lock, &order, i, waiterTag] {
            // Set before lock(), so that the wait is already recorded under this tag.
            if (waiterTag) setCurrentThreadTag(waiterTag);
            lock.lock();
            order.push_back(i);
            lock.unlock();
        });
        waitForWaiters(lock, i + 1);
    }
    // Starts the chain: each waiter gets the lock when the one before it lets go.
    lock.unlock();
    for (auto& thread : threads)
        thread.join();
    return order;
}

TEST(TerminalLock, UncontendedLockNeitherWaitsNorLeavesATicketBehind) {
    TerminalLock lock;
    EXPECT_FALSE(lock.isHeldByCurrentThread());
    lock.lock();
    EXPECT_TRUE(lock.isHeldByCurrentThread());
    lock.preconditionLocked();
    EXPECT_EQ(Peer::waiters(lock), 0);
    lock.unlock();
    EXPECT_FALSE(lock.isHeldByCurrentThread());
    // The single acquisition used ticket 0, and the unlock moved serving on to 1. Equal counters
    // mean the lock is free.
    const auto [next, serving] = Peer::tickets(lock);
    EXPECT_EQ(next, 1u);
    EXPECT_EQ(serving, 1u);
}

TEST(TerminalLock, WaitersGetTheLockInTicketOrder) {
    TerminalLock lock;
    EXPECT_EQ(acquisitionOrderOfThreeWaiters(lock), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Peer::waiters(lock), 0);
}

TEST(TerminalLock, TicketCountersWrapAroundAndTheLockKeepsWorking) {
    TerminalLock lock;
    // The main thread takes max - 1 and the three waiters take max, 0 and 1, so both counters end
    // at 2. Ordering tickets by size would fail here, since 0 comes after max.
    Peer::startTicketsAt(lock, std::numeric_limits<std::uint64_t>::max() - 1);
    EXPECT_EQ(acquisitionOrderOfThreeWaiters(lock), (std::vector<int>{0, 1, 2}));
    const auto [next, serving] = Peer::tickets(lock);
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(serving, 2u);
    lock.lock();
    lock.unlock();
}

TEST(TerminalLock, OnlyTheOwnerSeesItHeld) {
    TerminalLock lock;
    lock.lock();
    // Starts as true, so the check passes only if the other thread really wrote false.
    bool heldElsewhere = true;
    std::thread([&] { heldElsewhere = lock.isHeldByCurrentThread(); }).join();
    EXPECT_FALSE(heldElsewhere);
    EXPECT_TRUE(lock.isHeldByCurrentThread());
    lock.unlock();
}

TEST(TerminalLock, WithLockReleasesTheLockHoweverTheBodyEnds) {
    TerminalLock lock;
    // A failed Result is an ordinary return value to withLock: it comes back intact and the lock
    // is released.
    const Result<int> failed = lock.withLock([&]() -> Result<int> {
        EXPECT_TRUE(lock.isHeldByCurrentThread());
        return fail("no terminal");
    });
    EXPECT_EQ(failed.message(), "no terminal");
    EXPECT_FALSE(lock.isHeldByCurrentThread());

    // The exception must reach the caller, and the lock must be free by then.
    EXPECT_THROW(lock.withLock([]() -> int { throw std::runtime_error("inside"); }),
                 std::runtime_error);
    EXPECT_FALSE(lock.isHeldByCurrentThread());

    int value = 0;
    // Another thread can take the lock only if both earlier calls released it; otherwise this join
    // would never return.
    std::thread([&] { value = lock.withLock([] { return 42; }); }).join();
    EXPECT_EQ(value, 42);
}

// Four threads add 2000 each. The increments are not atomic, so overlapping bodies could lose some
// and leave the total short of 8000.
TEST(TerminalLock, SerialisesManyThreads) {
    TerminalLock lock;
    long counter = 0;  // guarded by `lock` alone
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                lock.withLock([&] { ++counter; });
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8000);
    const auto [next, serving] = Peer::tickets(lock);
    EXPECT_EQ(next, serving);
}

// Death tests re-run in a fresh process, which also keeps the threads these
// tests start away from fork().
class TerminalLockDeathTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(TerminalLockDeathTest, TakingItTwiceOnOneThreadStops) {
    TerminalLock lock;
    // The statement runs in the child process, so both calls belong inside it and the parent's
    // lock stays untouched.
    EXPECT_DEATH(
        {
            lock.lock();
            lock.lock();
        },
        "");
}

TEST_F(TerminalLockDeathTest, UnlockByAThreadThatDoesNotHoldItStops) {
    TerminalLock lock;
    // The child's main thread holds the lock while a second thread unlocks it: being held is not
    // enough, the caller must be the owner.
    EXPECT_DEATH(
        {
            lock.lock();
            std::thread([&] { lock.unlock(); }).join();
        },
        "");
}

TEST_F(TerminalLockDeathTest, UnlockOfAFreeLockStops) {
    TerminalLock lock;
    EXPECT_DEATH(lock.unlock(), "");
}

TEST_F(TerminalLockDeathTest, PreconditionLockedStopsWhenAnotherThreadHoldsIt) {
    TerminalLock lock;
    // Two ways to fail the precondition: first nobody holds the lock, then a different thread
    // does.
    EXPECT_DEATH(lock.preconditionLocked(), "");
    EXPECT_DEATH(
        {
            lock.lock();
            std::thread([&] { lock.preconditionLocked(); }).join();
        },
        "");
}

using testing::exitReporting;
using testing::ScopedEnvironment;

// Splits at newlines. A final newline adds no empty entry, so the number of entries is the number
// of lines written.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts)
        out += part + "\n";
    return out;
}

// Runs with TERVIX_PROFILE=1 in its own process; returns what went wrong.
std::string lockSignpostProblems() {
    TerminalLock lock;
    // Starts before the first lock() so that the very first signpost is captured too.
    testing::StderrCapture capture;
    lock.lock();
    lock.unlock();
    acquisitionOrderOfThreeWaiters(lock, "tervix-parse");
    auto got = lines(capture.take());

    const std::string p = "[org.nimbrel.Tervix:IOProfile] ";
    // Uncontended: only a hold interval. Then the main thread holds while
    // three parse threads wait, ids in the order the signposts were made.
    const std::vector<std::string> head{
        p + "begin Lock.Hold id=1 owner=main",  p + "end Lock.Hold id=1",
        p + "begin Lock.Hold id=2 owner=main",  p + "begin Lock.Wait id=3 owner=parse",
        p + "begin Lock.Wait id=4 owner=parse", p + "begin Lock.Wait id=5 owner=parse",
    };
    // The ten further lines are the six of the hand-over below and the four ends of holds 2, 6, 7
    // and 8. The size is tested first because std::equal reads head.size() entries from got.
    if (got.size() != head.size() + 10 || !std::equal(head.begin(), head.end(), got.begin())) {
        return "unexpected signposts:\n" + join(got);
    }
    // Everything but the end of a hold is written under the lock's mutex, so
    // in acquisition order; a hold ends after the mutex is released, so its
    // line may come any time after its beginning.
    const std::vector<std::string> rest(got.begin() + head.size(), got.end());
    std::vector<std::string> underMutex;
    for (const auto& line : rest) {
        // Drops the lines whose place is not fixed; what remains can be compared as an exact
        // sequence.
        if (!line.starts_with(p + "end Lock.Hold")) underMutex.push_back(line);
    }
    // Waits 3, 4 and 5 end in ticket order, and each end is followed at once by the beginning of
    // that thread's hold.
    const std::vector<std::string> handOver{
        p + "end Lock.Wait id=3", p + "begin Lock.Hold id=6 owner=parse",
        p + "end Lock.Wait id=4", p + "begin Lock.Hold id=7 owner=parse",
        p + "end Lock.Wait id=5", p + "begin Lock.Hold id=8 owner=parse",
    };
    if (underMutex != handOver) return "unexpected signposts:\n" + join(got);
    // Gives the position of a line within rest, or rest.size() if it is absent, which is what
    // missing stands for below.
    const auto at = [&](const std::string& line) {
        return std::find(rest.begin(), rest.end(), p + line) - rest.begin();
    };
    const auto missing = static_cast<std::ptrdiff_t>(rest.size());
    if (at("end Lock.Hold id=2") == missing) return "main hold never ended:\n" + join(got);
    for (int id = 6; id <= 8; ++id) {
        const std::string n = std::to_string(id);
        const auto end = at("end Lock.Hold id=" + n);
        // The beginnings are known to be present from the comparison above, so only the end can be
        // missing or come too early.
        if (end == missing || end < at("begin Lock.Hold id=" + n + " owner=parse")) {
            return "hold " + n + " ended out of order:\n" + join(got);
        }
    }
    // Signposts and statistics are switched on separately; with signposts alone no samples may be
    // kept.
    if (!TerminalProfiling::summaries().empty()) return "samples kept without TERVIX_PROFILE_STATS";
    return {};
}

TEST(TerminalLockProfilingDeathTest, SignpostsMarkWaitsAndHoldsWithTheThreadKind) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Set before the child is started, so the lock is used in a process where the variable is
    // already in place.
    ScopedEnvironment profile("TERVIX_PROFILE", "1");
    EXPECT_EXIT(exitReporting(lockSignpostProblems()), ::testing::ExitedWithCode(0), "");
}

// Runs with TERVIX_PROFILE_STATS=1 in its own process.
std::string lockStatisticsProblems() {
    TerminalLock lock;
    testing::StderrCapture capture;
    lock.lock();
    lock.unlock();
    // The numbered thread tag is reported as the kind "timer", just as "tervix-parse" is reported
    // as "parse" above.
    acquisitionOrderOfThreeWaiters(lock, "tervix-io-timers-1");
    const std::string logged = capture.take();
    // The reverse separation: statistics alone must write nothing to stderr.
    if (!logged.empty()) return "signposts without TERVIX_PROFILE:\n" + logged;

    std::string got;
    for (const IntervalSummary& row : TerminalProfiling::summaries()) {
        got += row.event + " " + row.owner.value_or("-") + " " + std::to_string(row.count) + "\n";
    }
    // The main thread has two holds, one uncontended and one while the three threads queued, and
    // no wait row because it never waited. The rows are compared as one string, so their order
    // counts too.
    const std::string expected =
        "Lock.Wait timer 3\n"
        "Lock.Hold main 2\n"
        "Lock.Hold timer 3\n";
    if (got != expected) return "unexpected rows:\n" + got;
    return {};
}

TEST(TerminalLockProfilingDeathTest, StatisticsCountWaitsAndHoldsPerThreadKind) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedEnvironment stats("TERVIX_PROFILE_STATS", "1");
    EXPECT_EXIT(exitReporting(lockStatisticsProblems()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tervix
