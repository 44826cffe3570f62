// DEC mode 2026 on a hand-driven clock: expiry, generations, repeated
// begins, and the view watchdog racing its own invalidation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tervix/core/terminal/synchronized_output_watchdog.h"
#include "tervix/core/tests/manual_timer_queue.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::ManualTimerQueue;
using testing_support::RecordingDelegate;
using testing_support::sized;

// Keeps the notifications in the order they arrive, so a test can check both their values and that
// none was repeated.
class SyncHost : public RecordingDelegate {
  public:
    std::vector<bool> changes;
    void synchronizedOutputChanged(Terminal&, bool active) override { changes.push_back(active); }
};

// Records what the terminal hands to its watchdog instead of arming one.
class RecordingTerminal : public Terminal {
  public:
    using Terminal::Terminal;
    // One entry per call: whether an update is active, and the generation it belongs to.
    std::vector<std::pair<bool, std::uint64_t>> applied;
    void applySynchronizedOutputWatchdog(bool active, std::uint64_t generation) override {
        applied.emplace_back(active, generation);
    }
};

// host and clock are declared before terminal because its initialiser uses host, and because
// members are destroyed in reverse order, so both outlive it. The constructor installs the clock
// before any input is fed.
struct SyncFixture {
    std::shared_ptr<SyncHost> host = std::make_shared<SyncHost>();
    std::shared_ptr<ManualTimerQueue> clock = std::make_shared<ManualTimerQueue>();
    Terminal terminal{host, sized(10, 4)};
    SyncFixture() { terminal.setTimerQueue(clock); }
    void feed(std::string_view bytes) {
        terminal.feedWithLock(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    // Reads the flag under the terminal lock and releases it before returning, so no test holds it
    // across a feed or a clock step.
    bool active() {
        terminal.terminalLock().lock();
        const bool on = terminal.synchronizedOutputActive();
        terminal.terminalLock().unlock();
        return on;
    }
};

TEST(SynchronizedOutput, ExpiresAfterOneSecondAndRedrawsTheScreen) {
    SyncFixture f;
    f.feed("\x1b[?2026h");
    // Empties the update range, so the rows checked at the end were marked after this point.
    f.terminal.clearUpdateRange();
    f.clock->advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(f.active());
    f.clock->advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(f.active());
    EXPECT_EQ(f.host->changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.terminal.refreshStart(), 0);
    // Rows 0 to 3 are all four rows of the 10 by 4 screen.
    EXPECT_EQ(f.terminal.refreshEnd(), 3);
    // One arming and one firing, with nothing in between.
    EXPECT_EQ(f.terminal.synchronizedOutputWatchdogCounters(),
              (Terminal::SynchronizedOutputWatchdogCounters{1, 0, 0, 1}));
}

// The begins come at 0, 600 and 900 ms, and the update ends at 600 + 300 + 100 = 1000 ms. If each
// begin restarted the second, it would last until 1900 ms.
TEST(SynchronizedOutput, RepeatedBeginsKeepTheFirstDeadline) {
    SyncFixture f;
    f.feed("\x1b[?2026h");
    f.clock->advance(std::chrono::milliseconds(600));
    f.feed("\x1b[?2026h");
    f.clock->advance(std::chrono::milliseconds(300));
    f.feed("\x1b[?2026h");
    EXPECT_TRUE(f.active());
    f.clock->advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(f.active());
    EXPECT_EQ(f.host->changes, (std::vector<bool>{true, false}));
    // Each begin advances the generation, even those that leave the deadline alone.
    EXPECT_EQ(f.terminal.synchronizedOutputGeneration(), 3u);
}

TEST(SynchronizedOutput, AStaleGenerationCannotEndANewerUpdate) {
    SyncFixture f;
    f.feed("\x1b[?2026h");
    // Kept to imitate a timeout of the first update that arrives late.
    const auto first = f.terminal.synchronizedOutputUpdateGeneration();
    f.clock->advance(std::chrono::milliseconds(500));
    f.feed("\x1b[?2026l");
    f.feed("\x1b[?2026h");
    f.terminal.terminalLock().lock();
    // Called by hand with the lock held. The generation no longer matches the running update, so
    // nothing ends.
    f.terminal.synchronizedOutputWatchdogFired(first);
    f.terminal.terminalLock().unlock();
    EXPECT_TRUE(f.active());
    // The second update began at 500 ms and is due at 1500 ms, so this step also passes the first
    // update's old deadline at 1000 ms.
    f.clock->advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(f.active());  // its own deadline is one second after its begin
    f.clock->advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(f.active());
    // Two armings, one cancellation by the explicit end and one real expiry; the stale call is not
    // counted.
    EXPECT_EQ(f.terminal.synchronizedOutputWatchdogCounters(),
              (Terminal::SynchronizedOutputWatchdogCounters{2, 0, 1, 1}));
}

TEST(SynchronizedOutput, AParseReportsOnlyItsFinalState) {
    auto host = std::make_shared<SyncHost>();
    RecordingTerminal t(host, sized(10, 4));
    const std::string_view both = "\x1b[?2026h\x1b[?2026l\x1b[?2026l";
    t.feedWithLock(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(both.data()), both.size()));
    // The host hears of both changes, but the watchdog gets a single call after the whole input,
    // with the final state. The generation is 1 because only the begin advances it.
    EXPECT_EQ(t.applied, (std::vector<std::pair<bool, std::uint64_t>>{{false, 1}}));
    EXPECT_EQ(host->changes, (std::vector<bool>{true, false}));
    // A reset while inactive tells nobody.
    const std::string_view reset = "\x1b[?2026l";
    t.feedWithLock(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(reset.data()), reset.size()));
    EXPECT_EQ(t.applied.size(), 1u);
    EXPECT_EQ(host->changes.size(), 2u);
}

TEST(SynchronizedOutput, ResizeEndsTheUpdate) {
    SyncFixture f;
    f.feed("\x1b[?2026h");
    f.terminal.terminalLock().lock();
    // Called between lock and unlock, unlike the feeds, which are made without holding the lock.
    f.terminal.resize(12, 5);
    f.terminal.terminalLock().unlock();
    EXPECT_FALSE(f.active());
    // The flag alone would not show this: the timeout itself must be gone from the clock too.
    EXPECT_EQ(f.clock->pendingCount(), 0u);
}

TEST(SynchronizedOutputWatchdog, GenerationsDecideWhatMovesTheDeadline) {
    SyncFixture f;
    // A second watchdog on the same clock, beside the terminal's own one-second timeout.
    SynchronizedOutputWatchdog watchdog(f.clock);
    watchdog.attach(f.terminal);
    f.feed("\x1b[?2026h");
    f.clock->advance(std::chrono::milliseconds(1));  // nothing due from the base timer
    const auto g = f.terminal.synchronizedOutputUpdateGeneration();
    watchdog.update(true, g, 0.5);
    f.clock->advance(std::chrono::milliseconds(300));
    watchdog.update(true, g, 0.5);      // same update: the deadline stays
    watchdog.update(false, g - 1, 0.5); // an older end leaves it armed
    f.clock->advance(std::chrono::milliseconds(200));
    // 300 + 200 ms reaches the first 0.5 s deadline. The terminal's own timeout is still almost
    // half a second away, so it was this watchdog that ended the update.
    EXPECT_FALSE(f.active());
    EXPECT_EQ(watchdog.counters(), (SynchronizedOutputWatchdog::Counters{1, 0, 0, 1}));

    f.feed("\x1b[?2026h");
    const auto g2 = f.terminal.synchronizedOutputUpdateGeneration();
    watchdog.update(true, g2, 0.5);
    f.clock->advance(std::chrono::milliseconds(300));
    watchdog.update(true, g2 + 1, 0.5);  // newer: a fresh deadline
    // Replacing a running deadline counts as rearmed, not as another arming.
    EXPECT_EQ(watchdog.counters().rearmed, 1);
    SyncFixture other;
    watchdog.attach(other.terminal);  // another terminal: the arming goes
    watchdog.attach(other.terminal);
    // Only the first attach cancels; repeating it with the same terminal changes nothing.
    EXPECT_EQ(watchdog.counters().cancelled, 1);
    watchdog.invalidate();
    watchdog.update(true, 99, 0.5);
    // The two armings are those for g and g2. After invalidate, even the higher generation 99 arms
    // nothing.
    EXPECT_EQ(watchdog.counters().armed, 2);
}

TEST(SynchronizedOutputWatchdog, InvalidateRacesAFiringWithoutHarm) {
    // Real timers on the I/O queue: each round arms a timeout that is due at
    // once and invalidates while it may be firing.
    auto host = std::make_shared<SyncHost>();
    // Many rounds, because the overlap depends on scheduling and a single one might miss it.
    for (int round = 0; round < 200; ++round) {
        Terminal terminal(host, sized(10, 4));
        SynchronizedOutputWatchdog watchdog;
        watchdog.attach(terminal);
        const std::string_view begin = "\x1b[?2026h";
        terminal.feedWithLock(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(begin.data()), begin.size()));
        terminal.terminalLock().lock();
        const auto g = terminal.synchronizedOutputUpdateGeneration();
        terminal.terminalLock().unlock();
        watchdog.update(true, g, 0.0);
        // Odd rounds give the timer thread a chance to run first, which varies who wins.
        if (round % 2) std::this_thread::yield();
        watchdog.invalidate();
        const auto fired = watchdog.counters().fired;
        // 0 when the invalidation came first, 1 when the timeout did; both are valid outcomes.
        EXPECT_LE(fired, 1);
    }
}

}  // namespace
}  // namespace tervix
