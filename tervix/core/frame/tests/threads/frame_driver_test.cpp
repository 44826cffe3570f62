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
    // The resume ticked at once; the next tick has nothing to draw.
    EXPECT_EQ(f.frames, 1);
    EXPECT_TRUE(f.source->isRunning());
    f.source->tick();
    EXPECT_EQ(f.frames, 1);
    EXPECT_EQ(f.driver->counters().idleTicks, 1);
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

TEST(FrameDriver, TheEighthIdleTickPausesAndARequestResumes) {
    DriverFixture f;
    f.request();
    f.deliver();
    ASSERT_EQ(f.frames, 1);
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(f.source->tick());
    EXPECT_TRUE(f.source->isRunning());
    // A frame in between starts the count again.
    f.request();
    f.source->tick();
    EXPECT_EQ(f.frames, 2);
    for (int i = 0; i < 7; ++i) f.source->tick();
    EXPECT_TRUE(f.source->isRunning());
    f.source->tick();
    EXPECT_FALSE(f.source->isRunning());
    EXPECT_EQ(f.driver->counters().pauses, 1);
    EXPECT_EQ(f.source->stopCount(), 1);
    EXPECT_FALSE(f.source->tick());

    f.now += 20'000'000;
    f.request();
    f.deliver();
    EXPECT_TRUE(f.source->isRunning());
    EXPECT_EQ(f.frames, 3);
    EXPECT_EQ(f.source->startCount(), 2);
}

TEST(FrameDriver, ResumesLessThan16msApartWaitForTheTickSource) {
    DriverFixture f;
    f.request();
    f.deliver();
    EXPECT_EQ(f.frames, 1);
    EXPECT_EQ(f.driver->counters().immediateTicks, 1);
    for (int i = 0; i < 8; ++i) f.source->tick();
    ASSERT_FALSE(f.source->isRunning());

    // 15.999 ms after the last immediate tick: resumed, but no tick yet.
    f.now += 15'999'999;
    f.request();
    f.deliver();
    EXPECT_TRUE(f.source->isRunning());
    EXPECT_EQ(f.frames, 1);
    f.source->tick();
    EXPECT_EQ(f.frames, 2);
    EXPECT_EQ(f.driver->counters().immediateTicks, 1);

    for (int i = 0; i < 8; ++i) f.source->tick();
    f.now += 16'000'000;
    f.request();
    f.deliver();
    EXPECT_EQ(f.frames, 3);
    EXPECT_EQ(f.driver->counters().immediateTicks, 2);
}

// Typed keys come back as sporadic echoes while the tick source still runs
// from the last one: such a frame is drawn as soon as it is asked for when
// the last frame is at least a frame interval old, and otherwise waits for
// the tick, so frames never come faster than the display's rate.
TEST(FrameDriver, ARequestWhileRunningDrawsAtOnceWhenTheLastFrameIsAnIntervalOld) {
    DriverFixture f;
    f.request();
    f.deliver();
    ASSERT_EQ(f.frames, 1);
    ASSERT_TRUE(f.source->isRunning());

    f.now += 5'000'000;
    f.request();
    f.deliver();
    EXPECT_EQ(f.frames, 1);
    f.source->tick();
    EXPECT_EQ(f.frames, 2);

    f.now += 15'999'999;
    f.request();
    f.deliver();
    EXPECT_EQ(f.frames, 2);
    f.now += 1;
    f.source->tick();
    EXPECT_EQ(f.frames, 3);

    f.now += 16'000'000;
    f.request();
    f.deliver();
    EXPECT_EQ(f.frames, 4);
    EXPECT_EQ(f.driver->counters().immediateTicks, 2);
    EXPECT_TRUE(f.source->isRunning());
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
    f.now += 1'000'000;
    f.request();
    f.deliver();
    EXPECT_EQ(f.frames, 1);
    EXPECT_EQ(f.driver->counters().immediateTicks, 1);

    // Idle until paused, then a long parse: the tick draws what is there.
    for (int i = 0; i < 8; ++i) f.source->tick();
    ASSERT_FALSE(f.source->isRunning());
    f.now += 100'000'000;
    f.signal->publish(FrameDriverSignal::outputStarting);
    f.deliver();
    EXPECT_EQ(f.frames, 1);
    f.source->tick();
    EXPECT_EQ(f.frames, 2);
    // Both taken in one delivery: one frame, at once.
    for (int i = 0; i < 8; ++i) f.source->tick();
    f.now += 100'000'000;
    f.signal->publish(FrameDriverSignal::outputStarting);
    f.request();
    f.deliver();
    EXPECT_EQ(f.frames, 3);
    EXPECT_EQ(f.driver->counters().immediateTicks, 2);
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
    ASSERT_TRUE(f.source->isRunning());

    f.driver->updateWindowVisibility(false);
    EXPECT_EQ(f.visibility, std::vector<bool>{false});
    EXPECT_FALSE(f.source->isRunning());
    f.request();
    f.deliver();
    EXPECT_FALSE(f.source->tick());
    EXPECT_EQ(f.frames, 1);

    f.now += 16'000'000;
    f.driver->updateWindowVisibility(true);
    EXPECT_EQ(f.visibility, (std::vector<bool>{false, true}));
    EXPECT_EQ(f.frames, 2);
    EXPECT_TRUE(f.source->isRunning());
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
