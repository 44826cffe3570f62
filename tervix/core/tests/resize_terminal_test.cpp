// The terminal's resize: clamping, both screens, tab stops, pixel geometry,
// the in-band size report, and the DEC 80/132-column switch.
#include <gtest/gtest.h>

#include <string>

#include "tervix/core/tests/modes_test_host.h"
#include "tervix/core/tests/reflow_invariants.h"

namespace tervix {
namespace {

using testing_support::ModesFixture;
using testing_support::resizeInvariantViolation;
using testing_support::sized;

TEST(ResizeTerminal, SizesBelowTheMinimumBecomeTwoByOne) {
    // One size just under the limits and one negative; both must end at 2 columns by 1 row, in the
    // options as well as the grid.
    for (const auto& [cols, rows] : {std::pair{1, 0}, std::pair{-5, -5}}) {
        ModesFixture f(sized(20, 6));
        f.t().resize(cols, rows);
        EXPECT_EQ(f.t().cols(), 2);
        EXPECT_EQ(f.t().rows(), 1);
        EXPECT_EQ(f.t().options().cols, 2);
        EXPECT_EQ(f.t().options().rows, 1);
        EXPECT_EQ(resizeInvariantViolation(f.t().buffer()), "");
    }
}

TEST(ResizeTerminal, SameSizeChangesNothingButEndsSynchronizedOutputAndReports) {
    ModesFixture f(sized(80, 24));
    f.host->cellSize = CellPixelSize{10, 20};
    f.feed("\x1b[?2026h\x1b[?2048h");
    // Drops any replies to the mode changes, so the next check sees only what the resize sends.
    f.takeReplies();
    f.t().clearUpdateRange();

    f.t().resize(80, 24);
    EXPECT_FALSE(f.t().synchronizedOutputActive());
    // Rows, columns, then height and width in pixels: 24 rows of 20 give 480, 80 columns of 10
    // give 800.
    EXPECT_EQ(f.takeReplies(), "\x1b[48;24;80;480;800t");

    // A new grid keeps the known cell size.
    f.t().resize(100, 30);
    EXPECT_EQ(f.takeReplies(), "\x1b[48;30;100;600;1000t");
    ASSERT_TRUE(f.t().pixelGeometry().has_value());
    EXPECT_EQ(f.t().pixelGeometry()->columns, 100);

    // The grid stays the same, but the size passed here wins over the 10 by 20 the host still
    // holds: 30 × 16 = 480 and 100 × 8 = 800.
    f.t().resize(100, 30, CellPixelSize{8, 16});
    EXPECT_EQ(f.takeReplies(), "\x1b[48;30;100;480;800t");
}

TEST(ResizeTerminal, TabStopsContinueIntoNewColumnsAndClearedStopsStayCleared) {
    ModesFixture f(sized(80, 4));
    // Columns in the sequence count from 1, so 17 is index 16. The stops expected later at 80, 88
    // and 96 carry on the spacing of eight.
    f.feed("\x1b[1;17H\x1b[g");  // clear the stop at column 16
    f.t().resize(100, 4);
    const auto& stops = f.t().buffer().tabStops;
    ASSERT_EQ(stops.size(), 100u);
    EXPECT_FALSE(stops[16]);
    EXPECT_TRUE(stops[80]);
    EXPECT_TRUE(stops[88]);
    EXPECT_TRUE(stops[96]);
}

TEST(ResizeTerminal, NormalBufferFollowsWhenTheAlternateScreenEnds) {
    ModesFixture f(sized(10, 6, 100));
    // The 25 letters and digits wrap over three rows of 10. The cursor is saved on row 0 and then
    // moved to row 4, hence the distance of -4. The literal is split before the 7 because a hex
    // escape would otherwise take it in as another digit.
    f.feed(
        "0123456789abcdefghijklmno\r\nl1\r\nl2\x1b[1;1H\x1b"
        "7\x1b[5;1H");
    Buffer& normal = f.t().normalBuffer();
    const int distance = normal.savedY - normal.y();
    ASSERT_EQ(distance, -4);

    f.feed("\x1b[?47h");
    // While the alternate screen is active only that one is resized; the normal buffer keeps its
    // 10 columns until it is shown again.
    f.t().resize(30, 6);
    EXPECT_EQ(f.t().altBuffer().cols(), 30);
    EXPECT_EQ(normal.cols(), 10);
    EXPECT_EQ(normal.tabStops.size(), 10u);

    f.feed("\x1b[?47l");
    EXPECT_EQ(normal.cols(), 30);
    // Reflow may move rows, but the saved and current cursor must move together.
    EXPECT_EQ(normal.savedY - normal.y(), distance);
    EXPECT_EQ(normal.tabStops.size(), 30u);
    EXPECT_TRUE(normal.tabStops[24]);
    EXPECT_EQ(resizeInvariantViolation(normal), "");
    // At 30 columns the wrapped text fits on one row again.
    EXPECT_EQ(testing_support::ringRows(normal), "0123456789abcdefghijklmno|l1|l2");
}

TEST(ResizeTerminal, SavedCursorStaysOnAShorterScreen) {
    ModesFixture f(sized(10, 10, 100));
    f.feed(
        "\x1b[10;1H\x1b"
        "7\x1b[1;1H");  // saved on the last row, cursor at the top
    f.t().resize(10, 3);
    EXPECT_EQ(resizeInvariantViolation(f.t().buffer()), "");
    // The saved row was 9; with three rows left it is held to the last one, 2.
    EXPECT_EQ(f.t().buffer().savedY, 2);
}

TEST(ResizeTerminal, ColumnModeNeedsMode40ThenResizesResetsAndTellsTheHost) {
    ModesFixture f(sized(80, 24));
    // Without mode 40 the request for 132 columns is ignored and the host hears nothing.
    f.feed("text\x1b[?3h");
    EXPECT_EQ(f.t().cols(), 80);
    EXPECT_EQ(f.host->sizeChanges, 0);

    f.feed("\x1b[?40h\x1b[?3h");
    EXPECT_EQ(f.t().cols(), 132);
    EXPECT_EQ(f.t().rows(), 24);
    EXPECT_EQ(f.host->sizeChanges, 1);
    // Switching the width also clears the screen, so the text typed earlier is gone.
    EXPECT_EQ(f.t().rowText(0), "");
    EXPECT_EQ(f.t().buffer().tabStops.size(), 132u);

    f.feed("\x1b[?40h\x1b[?3l");
    EXPECT_EQ(f.t().cols(), 80);
    EXPECT_EQ(f.host->sizeChanges, 2);
    EXPECT_EQ(resizeInvariantViolation(f.t().buffer()), "");
}

}  // namespace
}  // namespace tervix
