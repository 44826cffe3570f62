/*
 * Drives the blink controller through a real Qt event loop at a 20 ms interval and counts the
 * redraws it asks for. The wish to blink lives in the shared redraw state, and apply weighs its
 * argument against that wish before it starts or stops the timer. Each timer step flips the
 * caret's phase in the same state and requests a frame.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tervix/gpu/gl/gpu_cursor_blink_controller.h"
#include "tervix/gpu/gl/tests/gpu_test_application.h"

namespace tervix {
namespace {

using namespace std::chrono_literals;
using gpu_testing::processEventsFor;
using gpu_testing::processEventsUntil;

struct BlinkFixture : ::testing::Test {
    std::shared_ptr<GpuRedrawState> state = std::make_shared<GpuRedrawState>();
    int redraws = 0;

    void SetUp() override {
        state->configureCallback([this] { ++redraws; });
    }
    // Changes only the shared wish; the tests call apply afterwards so that the controller acts on
    // it.
    void want(bool on) {
        state->state.withLock([&](GpuRedrawState::State& s) { s.cursorBlinkWanted = on; });
    }
};

TEST_F(BlinkFixture, TheCallbackIsInstalledOnce) {
    int other = 0;
    // SetUp has already installed a callback, so this second one must be ignored.
    state->configureCallback([&] { ++other; });
    state->requestRedraw();
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(other, 0);
}

TEST_F(BlinkFixture, BlinksOnlyWhileWantedAndShowsTheCaretWhenStopped) {
    GpuCursorBlinkController controller(state, 20ms);
    // Not wanted: no timer, at rest nothing runs.
    controller.apply(true);
    EXPECT_FALSE(controller.isTimerRunning());

    want(true);
    controller.apply(true);
    ASSERT_TRUE(controller.isTimerRunning());
    ASSERT_TRUE(processEventsUntil([&] { return redraws >= 3; }));
    // Each flip alternates the phase and asks for a frame.
    bool sawHidden = false;
    ASSERT_TRUE(processEventsUntil([&] {
        sawHidden = sawHidden || !state->cursorBlinkOn();
        return sawHidden;
    }));

    // A stop that arrives after the wish was renewed is stale.
    controller.apply(false);
    EXPECT_TRUE(controller.isTimerRunning());
    want(false);
    controller.apply(false);
    EXPECT_FALSE(controller.isTimerRunning());
    EXPECT_TRUE(state->cursorBlinkOn());
    // Counted after the stop, so a redraw that the stop itself asks for does not matter. The 100
    // ms that follow span five intervals, enough for a timer still running to show.
    const int after = redraws;
    processEventsFor(100);
    EXPECT_EQ(redraws, after);
}

TEST_F(BlinkFixture, InputShowsTheCaretAtOnceAndRestartsTheBlink) {
    GpuCursorBlinkController controller(state, 20ms);
    // While blinking is not wanted, input must neither start the timer nor ask for a frame.
    controller.resetAfterInput();
    EXPECT_EQ(redraws, 0);
    EXPECT_FALSE(controller.isTimerRunning());

    want(true);
    controller.apply(true);
    // The caret has to be hidden first, or the reset would have nothing to show.
    ASSERT_TRUE(processEventsUntil([&] { return !state->cursorBlinkOn(); }));
    const int before = redraws;
    controller.resetAfterInput();
    EXPECT_TRUE(state->cursorBlinkOn());
    // No events run between the two counts, so the extra redraw comes from the reset itself and
    // not from a timer step.
    EXPECT_EQ(redraws, before + 1);
    EXPECT_TRUE(controller.isTimerRunning());
}

TEST_F(BlinkFixture, AReleasedControllersTimerStopsWithoutAskingForAFrame) {
    auto controller = std::make_unique<GpuCursorBlinkController>(state, 20ms);
    want(true);
    controller->apply(true);
    ASSERT_TRUE(processEventsUntil([&] { return redraws >= 1; }));
    controller.reset();
    const int after = redraws;
    processEventsFor(120);
    EXPECT_EQ(redraws, after);
    // The state is still shared with whoever else holds it.
    EXPECT_EQ(state.use_count(), 1);
}

}  // namespace
}  // namespace tervix
