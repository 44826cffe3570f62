/*
 * Checks that RenderLoop folds signals together and stops cleanly, with the render callback
 * running on the loop's own thread. A Gate holds a frame open inside the callback, so the test can
 * signal or invalidate at a known moment without sleeping. Counters are read after invalidate,
 * when the loop takes no more frames.
 */
#include "tervix/core/frame/render_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tervix {
namespace {

// A latch the render callback can block on, so a test can hold a frame
// open while it signals or invalidates.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    // Stays true once released, so a later frame passes through without waiting.
    bool open = false;

    void enterAndWait() {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void waitEntered(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= count; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(RenderLoop, SignalsBeforeTheThreadWakesAreOneFrame) {
    Gate gate;
    std::atomic<int> renders{0};
    RenderLoop loop([&] {
        ++renders;
        gate.enterAndWait();
    });
    for (int i = 0; i < 10; ++i) loop.signal();
    loop.start();
    gate.waitEntered(1);
    // Has to come before invalidate, which waits for the frame in progress and would otherwise
    // never return.
    gate.release();
    loop.invalidate();
    EXPECT_EQ(renders.load(), 1);
    EXPECT_EQ(loop.counters(), (RenderLoopCounters{10, 1, 9}));
}

TEST(RenderLoop, SignalsDuringAFrameGiveExactlyOneMore) {
    Gate first;
    Gate second;
    std::atomic<int> renders{0};
    RenderLoop loop([&] {
        const int n = ++renders;
        if (n == 1) first.enterAndWait();
        if (n == 2) second.enterAndWait();
    });
    loop.start();
    loop.signal();
    first.waitEntered(1);
    // The first of these two signals asks for frame 2 and the second is folded into it, hence one
    // coalesced.
    loop.signal();
    loop.signal();
    first.release();
    second.waitEntered(1);
    second.release();
    loop.invalidate();
    EXPECT_EQ(renders.load(), 2);
    EXPECT_EQ(loop.counters().coalesced, 1);
}

TEST(RenderLoop, InvalidateWaitsForTheFrameInProgress) {
    Gate gate;
    std::atomic<bool> finished{false};
    RenderLoop loop([&] {
        gate.enterAndWait();
        finished = true;
    });
    loop.start();
    loop.signal();
    gate.waitEntered(1);
    std::thread releaser([&] { gate.release(); });
    loop.invalidate();
    // Set only after the gate opens, so an invalidate that returned early could find it still
    // false.
    EXPECT_TRUE(finished.load());
    releaser.join();
    EXPECT_FALSE(loop.isRunning());
    loop.signal();
    EXPECT_EQ(loop.counters().frames, 1);
}

TEST(RenderLoop, InvalidateFromInsideAFrameReturnsAtOnce) {
    // Nobody joins a thread that invalidated itself: the frame still holding
    // the gate when the test returns must find it alive.
    auto done = std::make_shared<Gate>();
    RenderLoop* self = nullptr;
    RenderLoop loop([&self, done] {
        // Reads self, a local of the test, before entering the gate, while the test is still
        // blocked in waitEntered.
        self->invalidate();
        done->enterAndWait();
    });
    self = &loop;
    loop.start();
    loop.signal();
    done->waitEntered(1);
    EXPECT_FALSE(loop.isRunning());
    done->release();
}

TEST(RenderLoop, InvalidateBeforeStartStartsNothing) {
    RenderLoop loop([] {});
    loop.invalidate();
    loop.start();
    EXPECT_FALSE(loop.isRunning());
}

}  // namespace
}  // namespace tervix
