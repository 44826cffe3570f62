#include "tervix/core/frame/frame_driver.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tervix {
namespace {

// A driver on a manual main thread, a manual tick source and a clock that
// moves only when the test says so.
struct DriverFixture {
    std::shared_ptr<ManualMainExecutor> main = std::make_shared<ManualMainExecutor>();
    std::shared_ptr<FrameDriverSignal> signal = std::make_shared<FrameDriverSignal>(main);
    std::shared_ptr<ManualTickSource> source = std::make_shared<ManualTickSource>();
    std::shared_ptr<FrameDriver> driver = FrameDriver::create(signal, source);
    std::uint64_t now = 1'000'000'000;
    int frames = 0;
    std::vector<bool> visibility;

    DriverFixture() {
        driver->nowUptimeNs = [this] { return now; };
        driver->onTick = [this] { ++frames; };
        driver->onVisibilityChanged = [this](bool visible) { visibility.push_back(visible); };
    }
    void request() { signal->publish(FrameDriverSignal::frameRequested); }
    void deliver() { main->runPending(); }
};

TEST(FrameDriver, ManyPublishesFromThreadsAreOneDeliveryAndOneFrame) {
    DriverFixture f;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) f.request();
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(f.main->pendingCount(), 1u);
    f.deliver();
    EXPECT_EQ(f.frames, 1);
    // Drawn at once, with nothing left to draw: the clock never started.
    EXPECT_FALSE(f.source->isRunning());
    EXPECT_EQ(f.source->startCount(), 0);
}

TEST(FrameDriver, EventsPublishedBeforeTheSinkAreDelivered) {
    auto main = std::make_shared<ManualMainExecutor>();
    auto signal = std::make_shared<FrameDriverSignal>(main);
    signal->publish(FrameDriverSignal::frameRequested);
    EXPECT_EQ(main->pendingCount(), 0u);
    auto driver = FrameDriver::create(signal, std::make_shared<ManualTickSource>());
    int frames = 0;
    driver->onTick = [&] { ++frames; };
    main->runPending();
    EXPECT_EQ(frames, 1);
}

// A view that prints a line now and then (a neighbour's `date` every 50 ms)
// is woken by its lines alone: each is drawn when it comes, and no tick runs
// between them.
TEST(FrameDriver, SporadicRequestsAreDrawnAtOnceAndTickNothingBetween) {
    DriverFixture f;
    for (int line = 1; line <= 5; ++line) {
        f.request();
        f.deliver();
        EXPECT_EQ(f.frames, line);
        EXPECT_FALSE(f.source->isRunning());
        f.now += 50'000'000;
    }
    EXPECT_EQ(f.source->startCount(), 0);
    EXPECT_EQ(f.driver->counters().ticks, 5);
    EXPECT_EQ(f.driver->counters().immediateTicks, 5);
    EXPECT_EQ(f.driver->counters().idleTicks, 0);
}

// Frames never come faster than the display's rate: a request less than
// 16 ms after the last frame starts the clock with its first tick when the
// last frame is 16 ms old; that tick draws and stops the clock again.
TEST(FrameDriver, ARequestSoonerThanAnIntervalIsDrawnByATickWhenDue) {
    struct Case {
        std::uint64_t after;
        std::uint64_t firstTick;
    };
    for (const Case c : {Case{5'000'000, 11'000'000}, Case{1, 15'999'999}, Case{15'999'999, 1}}) {
        SCOPED_TRACE(c.after);
        DriverFixture f;
        f.request();
        f.deliver();
        ASSERT_EQ(f.frames, 1);
        f.now += c.after;
        f.request();
        f.deliver();
        EXPECT_EQ(f.frames, 1);
        EXPECT_TRUE(f.source->isRunning());
        EXPECT_EQ(f.source->firstTickDelayNs(), c.firstTick);
        // More requests before the tick: still one frame, one start.
        f.request();
        f.deliver();
        f.now = 1'000'000'000 + 16'000'000;
        EXPECT_TRUE(f.source->tick());
        EXPECT_EQ(f.frames, 2);
        EXPECT_FALSE(f.source->isRunning());
        EXPECT_FALSE(f.source->tick());
        EXPECT_EQ(f.source->startCount(), 1);
        EXPECT_EQ(f.source->stopCount(), 1);
        EXPECT_EQ(f.driver->counters().idleTicks, 0);
    }
}

// A view that need not hurry (a pane without the keyboard focus) draws at
// its source's next tick even when its last frame is old; given the focus
// back it draws at once again.
TEST(FrameDriver, AViewThatNeedNotHurryDrawsAtTheNextTick) {
    DriverFixture f;
    f.driver->setDrawsAtOnce(false);
    for (int line = 1; line <= 3; ++line) {
        f.request();
        f.deliver();
        EXPECT_EQ(f.frames, line - 1);
        EXPECT_TRUE(f.source->isRunning());
        EXPECT_EQ(f.source->firstTickDelayNs(), 0u);
        EXPECT_TRUE(f.source->tick());
        EXPECT_EQ(f.frames, line);
        EXPECT_FALSE(f.source->isRunning());
        f.now += 50'000'000;
    }
    EXPECT_EQ(f.driver->counters().immediateTicks, 0);
    f.driver->setDrawsAtOnce(true);
    f.request();
    f.deliver();
    EXPECT_EQ(f.frames, 4);
    EXPECT_EQ(f.driver->counters().immediateTicks, 1);
}

// Streaming output, parsed in bits, is drawn once per refresh: the first
// bit after a frame starts the clock for when that frame is 16 ms old.
TEST(FrameDriver, StreamingOutputIsDrawnOncePerRefresh) {
    DriverFixture f;
    f.request();
    f.deliver();
    for (int frame = 2; frame <= 4; ++frame) {
        for (int bit = 0; bit < 3; ++bit) {
            f.now += 1'000'000;
            f.request();
            f.deliver();
        }
        EXPECT_EQ(f.frames, frame - 1);
        EXPECT_EQ(f.source->firstTickDelayNs(), 15'000'000u);
        f.now += 13'000'000;
        EXPECT_TRUE(f.source->tick());
        EXPECT_EQ(f.frames, frame);
    }
    EXPECT_FALSE(f.source->isRunning());
    EXPECT_EQ(f.driver->counters().idleTicks, 0);
}

// Output wakes the driver before it is parsed and asks for a frame after.
// The main thread may take the first signal alone, mid-parse: that draws
// nothing, so the frame after the parse (a typed key's echo) still comes
// at once rather than a tick later; were the parse long, the source's tick
// would draw it.
TEST(FrameDriver, OutputAboutToBeParsedWakesTheClockButDrawsNothingEarly) {
    DriverFixture f;
    f.signal->publish(FrameDriverSignal::outputStarting);
    f.deliver();
    EXPECT_EQ(f.frames, 0);
    EXPECT_TRUE(f.source->isRunning());
    EXPECT_EQ(f.source->firstTickDelayNs(), FrameDriver::immediateTickSpacingNs);
    f.now += 1'000'000;
    f.request();
    f.deliver();
    EXPECT_EQ(f.frames, 1);
    EXPECT_EQ(f.driver->counters().immediateTicks, 1);
    // The parse was drawn at once: the clock stopped with it.
    EXPECT_FALSE(f.source->isRunning());

    // A long parse: the tick draws what is there.
    f.now += 100'000'000;
    f.signal->publish(FrameDriverSignal::outputStarting);
    f.deliver();
    EXPECT_EQ(f.frames, 1);
    EXPECT_TRUE(f.source->tick());
    EXPECT_EQ(f.frames, 2);
    EXPECT_FALSE(f.source->isRunning());
    // Both taken in one delivery: one frame, at once.
    f.now += 100'000'000;
    f.signal->publish(FrameDriverSignal::outputStarting);
    f.request();
    f.deliver();
    EXPECT_EQ(f.frames, 3);
    EXPECT_EQ(f.driver->counters().immediateTicks, 2);
    EXPECT_FALSE(f.source->isRunning());
}

TEST(FrameDriver, ASourceBoundAgainKeepsTicking) {
    DriverFixture f;
    auto window = std::make_shared<ManualTickSource>();
    f.driver->bindWindow(window, true);
    f.driver->bindWindow(window, true);
    f.now += 16'000'000;
    f.request();
    f.deliver();
    EXPECT_EQ(f.frames, 1);
    f.request();
    f.deliver();
    EXPECT_TRUE(window->tick());
    EXPECT_EQ(f.frames, 2);
    f.request();
    f.deliver();

    // Another source replaces it, and the old one stops for good.
    auto next = std::make_shared<ManualTickSource>();
    f.driver->bindWindow(next, true);
    EXPECT_FALSE(window->tick());
}

TEST(FrameDriver, HiddenSuspendsAndShowingDrawsWhatWasRequested) {
    DriverFixture f;
    f.driver->bindWindow(std::make_unique<ManualTickSource>(), true);
    f.request();
    f.deliver();
    ASSERT_EQ(f.frames, 1);
    f.now += 1'000'000;
    f.request();
    f.deliver();
    ASSERT_TRUE(f.source->isRunning());

    f.driver->updateWindowVisibility(false);
    EXPECT_EQ(f.visibility, std::vector<bool>{false});
    EXPECT_FALSE(f.source->isRunning());
    f.request();
    f.deliver();
    EXPECT_FALSE(f.source->tick());
    EXPECT_EQ(f.frames, 1);

    // Shown again less than an interval after the last frame: the tick
    // draws; later, at once.
    f.driver->updateWindowVisibility(true);
    EXPECT_EQ(f.visibility, (std::vector<bool>{false, true}));
    EXPECT_EQ(f.frames, 1);
    EXPECT_TRUE(f.source->tick());
    EXPECT_EQ(f.frames, 2);
    f.driver->updateWindowVisibility(false);
    f.request();
    f.deliver();
    f.now += 16'000'000;
    f.driver->updateWindowVisibility(true);
    EXPECT_EQ(f.frames, 3);
    EXPECT_FALSE(f.source->isRunning());
}

TEST(FrameDriver, WithoutSuspensionAHiddenViewKeepsTicking) {
    DriverFixture f;
    f.driver->setVisibilitySuspensionEnabled(false);
    f.driver->updateWindowVisibility(false);
    EXPECT_EQ(f.visibility, std::vector<bool>{false});
    f.request();
    f.deliver();
    EXPECT_EQ(f.frames, 1);
}

TEST(FrameDriver, UnbindingReportsNotVisibleAndLeavesNoWindowSource) {
    DriverFixture f;
    f.driver->bindWindow(std::make_unique<ManualTickSource>(), true);
    EXPECT_TRUE(f.driver->hasWindowSource());
    f.driver->unbind();
    EXPECT_FALSE(f.driver->hasWindowSource());
    EXPECT_EQ(f.visibility, std::vector<bool>{false});
}

TEST(FrameDriver, NothingIsDeliveredAfterShutdown) {
    DriverFixture f;
    f.request();
    f.signal->requestShutdown();
    f.signal->requestShutdown();
    f.driver->consumeSignalOnMain();
    EXPECT_TRUE(f.driver->invalidated());
    EXPECT_EQ(f.frames, 0);
    EXPECT_FALSE(f.source->isRunning());
    f.request();
    f.deliver();
    f.source->tick();
    f.driver->sourceDidTick(true);
    EXPECT_EQ(f.frames, 0);
    EXPECT_EQ(f.driver->counters().ticks, 0);
}

TEST(FrameDriver, ADeliveryAfterTheDriverIsGoneDoesNothing) {
    auto main = std::make_shared<ManualMainExecutor>();
    auto signal = std::make_shared<FrameDriverSignal>(main);
    auto driver = FrameDriver::create(signal, std::make_shared<ManualTickSource>());
    signal->publish(FrameDriverSignal::frameRequested);
    driver.reset();
    EXPECT_TRUE(signal->shutdownRequested());
    EXPECT_EQ(main->runPending(), 1u);
}

TEST(FrameDriver, ATickSourceOnAnotherThreadPublishesItsTicks) {
    DriverFixture f;
    f.request();
    f.deliver();
    ASSERT_EQ(f.frames, 1);
    f.request();
    std::thread([&] { f.signal->publish(FrameDriverSignal::tickSourceTick); }).join();
    f.deliver();
    EXPECT_EQ(f.frames, 2);
}

}  // namespace
}  // namespace tervix
