/*
 * Pins down how fit turns any four finite numbers into a frame inside the unit square and refuses
 * the rest.
 */
#include "events/fit.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using events::fit;
using events::Frame;

TEST(Fit, ClampsSizeThenPositionIntoTheUnitSquare) {
    struct Case {
        Frame in;
        Frame out;
    };
    // Sizes, in the last two slots, are held to 0.1 through 1.0 first, then each position to 0
    // through 1 minus its size: 0.95 with size 0.2 becomes 0.8. Clamping the position first would
    // work with the wrong limit.
    const std::vector<Case> cases = {
        {{0.9, 0.9, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}},
        {{-1, -1, 0.05, 2}, {0, 0, 0.1, 1.0}},
        {{0.2, 0.2, 0.6, 0.6}, {0.2, 0.2, 0.6, 0.6}},
        {{0.3, 0.4, 0.1, 1.0}, {0.3, 0.0, 0.1, 1.0}},
        {{5, 5, 0, 0}, {0.9, 0.9, 0.1, 0.1}},
        {{0.95, 0.0, 0.2, 0.2}, {0.8, 0.0, 0.2, 0.2}},
        {{-0.0, 1e-300, 1e300, -1e300}, {0.0, 1e-300, 1.0, 0.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        Result<Frame> fitted = fit(c.in);
        ASSERT_TRUE(fitted.ok()) << fitted.message();
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ((*fitted)[i], c.out[i]) << i;
        // Whatever came in, the frame now lies inside the tab.
        EXPECT_GE((*fitted)[0], 0);
        EXPECT_GE((*fitted)[1], 0);
        // The sum may round to just above 1, hence the small tolerance.
        EXPECT_LE((*fitted)[0] + (*fitted)[2], 1.0 + 1e-12);
        EXPECT_LE((*fitted)[1] + (*fitted)[3], 1.0 + 1e-12);
    }
}

TEST(Fit, RefusesValuesThatAreNotFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int slot = 0; slot < 4; ++slot) {
        // Infinities are refused, not clamped as 1e300 is, and one bad slot is enough.
        for (double bad : {nan, inf, -inf}) {
            Frame frame{0.2, 0.2, 0.6, 0.6};
            frame[slot] = bad;
            EXPECT_EQ(fit(frame).message(), "frame must be four numbers")
                << "slot " << slot << " value " << bad;
        }
    }
}

}  // namespace
