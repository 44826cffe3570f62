#include "app/qt/widgets/whole_device_pixels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace app {
namespace {

bool wholePixel(int points, double scale) {
    const double pixels = points * scale;
    return std::abs(pixels - std::round(pixels)) < 1e-6;
}

// Wherever the area lies: inside it, on whole device pixels, and of one size
// for every place (a pane dragged across the window keeps its grid).
TEST(WholeDevicePixels, AnAreaShrinksOntoWholePixelsToOneSizeWhereverItLies) {
    const struct {
        double scale;
        int width, height;
        QSize expected;
    } cases[] = {
        {1.5, 407, 199, {406, 198}},
        {1.5, 408, 200, {406, 198}},
        {1.25, 400, 203, {396, 200}},
        {1.75, 10, 3, {4, 0}},
        {1.5, 1, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        for (int x = -3; x < 9; ++x) {
            const QRect area(x, 2 * x + 1, c.width, c.height);
            const QRect placed = onWholeDevicePixels(area, c.scale);
            SCOPED_TRACE(::testing::Message() << c.scale << " at " << x);
            EXPECT_EQ(placed.size(), c.expected);
            EXPECT_TRUE(wholePixel(placed.x(), c.scale) && wholePixel(placed.y(), c.scale));
            if (placed.isEmpty()) continue;
            EXPECT_GE(placed.x(), area.x());
            EXPECT_GE(placed.y(), area.y());
            EXPECT_LE(placed.x() + placed.width(), area.x() + area.width());
            EXPECT_LE(placed.y() + placed.height(), area.y() + area.height());
        }
    }
}

// At a whole scale, or one whose whole pixels lie far apart, it stays.
TEST(WholeDevicePixels, WholeScalesLeaveTheAreaAsItIs) {
    const QRect area(13, 7, 401, 199);
    for (double scale : {1.0, 2.0, 3.0, 1.1})
        EXPECT_EQ(onWholeDevicePixels(area, scale), area) << scale;
}

}  // namespace
}  // namespace app
