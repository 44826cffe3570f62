// Floating pane frames: fitting into the area and the drawn frame during a drag.
#include <gtest/gtest.h>

#include "app/core/panes/floating_frame.h"

namespace app {
namespace {

// The tolerance is needed because the frames come from floating-point sums: 0.2 + 0.1 is not
// exactly 0.3, so comparing with == would fail on correct results.
void expectFrame(const FloatingFrame& got, const FloatingFrame& want) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[std::size_t(i)], want[std::size_t(i)], 1e-12) << "component " << i;
}

TEST(FloatingFrame, FitKeepsThePaneInsideAndAtLeastATenth) {
    struct Case {
        const char* name;
        FloatingFrame in, out;
    };
    // Components are x, y, width and height as fractions of the area. A pane at 0.9 that is 0.5
    // wide moves back to 1 - 0.5 = 0.5. A width of 1.5 is cut to 1, which leaves 0 as the only
    // possible position.
    const Case cases[] = {
        {"inside stays", {0.2, 0.2, 0.6, 0.6}, {0.2, 0.2, 0.6, 0.6}},
        {"past the bottom right", {0.9, 0.9, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}},
        {"past the top left", {-0.3, -0.1, 0.4, 0.4}, {0, 0, 0.4, 0.4}},
        {"too small", {0.5, 0.5, 0.01, 0.05}, {0.5, 0.5, 0.1, 0.1}},
        {"too large pushes back", {0.3, 0.2, 1.5, 1.0}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFrame(fitFloatingFrame(c.in), c.out);
    }
}

TEST(FloatingFrame, DragsAddToTheStoredFrameInFractionsOfTheArea) {
    const std::vector<double> stored{0.2, 0.2, 0.6, 0.6};
    // 100 of 1000 and 50 of 500 are both 0.1, so each axis is divided by its own extent.
    expectFrame(floatingFrame(stored, 1000, 500, {100, 50}, {}), {0.3, 0.3, 0.6, 0.6});
    // The second offset changes the size alone: 0.6 - 0.1 wide, 0.6 + 0.2 high, which just reaches
    // the bottom edge.
    expectFrame(floatingFrame(stored, 1000, 500, {}, {-100, 100}), {0.2, 0.2, 0.5, 0.8});
    // Dragged past the right edge: stops there.
    expectFrame(floatingFrame(stored, 1000, 500, {900, 0}, {}), {0.4, 0.2, 0.6, 0.6});
    // Shrunk below a tenth: stops at 0.1.
    expectFrame(floatingFrame(stored, 1000, 500, {}, {-900, -900}), {0.2, 0.2, 0.1, 0.1});
}

TEST(FloatingFrame, MalformedFrameOrEmptyAreaGivesTheDefault) {
    const FloatingFrame fallback{0.2, 0.2, 0.6, 0.6};
    // The drag of {10, 10} is dropped too: the default comes back unmoved.
    expectFrame(floatingFrame({0.1, 0.1, 0.3}, 800, 600, {10, 10}, {}), fallback);
    expectFrame(floatingFrame({0.1, 0.1, 0.3, 0.3, 0.3}, 800, 600, {}, {}), fallback);
    expectFrame(floatingFrame({0.1, 0.1, 0.3, 0.3}, 0, 600, {}, {}), fallback);
    expectFrame(floatingFrame({0.1, 0.1, 0.3, 0.3}, 800, 0, {}, {}), fallback);
}

}  // namespace
}  // namespace app
