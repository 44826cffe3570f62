// The terminal's resize: clamping, both screens, tab stops, pixel geometry,
// the in-band size report, and the DEC 80/132-column switch.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "tervix/core/tests/modes_test_host.h"
#include "tervix/core/tests/reflow_invariants.h"

namespace tervix {
namespace {

using testing_support::ModesFixture;
using testing_support::resizeInvariantViolation;
using testing_support::sized;

TEST(ResizeTerminal, SizesBelowTheMinimumBecomeTwoByOne) {
    // One pair is just under the minimum and one is negative; both must end at 2 columns by 1 row,
    // in the grid and in the stored options alike.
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
    // Drops what switching on mode 2048 may have sent, so the next check sees the resize's own
    // report.
    f.takeReplies();
    f.t().clearUpdateRange();

    f.t().resize(80, 24);
    EXPECT_FALSE(f.t().synchronizedOutputActive());
    // The report gives rows, columns, pixel height and pixel width: 24 rows of 20 pixels make 480,
    // and 80 columns of 10 make 800.
    EXPECT_EQ(f.takeReplies(), "\x1b[48;24;80;480;800t");

    // A new grid keeps the known cell size.
    f.t().resize(100, 30);
    EXPECT_EQ(f.takeReplies(), "\x1b[48;30;100;600;1000t");
    ASSERT_TRUE(f.t().pixelGeometry().has_value());
    EXPECT_EQ(f.t().pixelGeometry()->columns, 100);

    // A cell size passed along replaces the known one: 30 x 16 = 480 and 100 x 8 = 800.
    f.t().resize(100, 30, CellPixelSize{8, 16});
    EXPECT_EQ(f.takeReplies(), "\x1b[48;30;100;480;800t");
}

TEST(ResizeTerminal, TabStopsContinueIntoNewColumnsAndClearedStopsStayCleared) {
    ModesFixture f(sized(80, 4));
    // Cursor positions in escape sequences count from 1, so column 17 there is index 16 in
    // tabStops.
    f.feed("\x1b[1;17H\x1b[g");  // clear the stop at column 16
    f.t().resize(100, 4);
    const auto& stops = f.t().buffer().tabStops;
    ASSERT_EQ(stops.size(), 100u);
    EXPECT_FALSE(stops[16]);
    // The old width ended at index 79. The new columns carry on the spacing of eight, at 80, 88
    // and 96.
    EXPECT_TRUE(stops[80]);
    EXPECT_TRUE(stops[88]);
    EXPECT_TRUE(stops[96]);
}

TEST(ResizeTerminal, NormalBufferFollowsWhenTheAlternateScreenEnds) {
    ModesFixture f(sized(10, 6, 100));
    // The 25 characters wrap over three rows of ten, with l1 and l2 below. The cursor is saved at
    // the top and then moved to the fifth row, hence 0 - 4 = -4. ESC 7 is split into two literals
    // because 7 is a hex digit.
    f.feed(
        "0123456789abcdefghijklmno\r\nl1\r\nl2\x1b[1;1H\x1b"
        "7\x1b[5;1H");
    Buffer& normal = f.t().normalBuffer();
    const int distance = normal.savedY - normal.y();
    ASSERT_EQ(distance, -4);

    // While the alternate screen shows, a resize changes that buffer and leaves the normal one at
    // its old width; leaving the alternate screen brings the normal one up to date.
    f.feed("\x1b[?47h");
    f.t().resize(30, 6);
    EXPECT_EQ(f.t().altBuffer().cols(), 30);
    EXPECT_EQ(normal.cols(), 10);
    EXPECT_EQ(normal.tabStops.size(), 10u);

    f.feed("\x1b[?47l");
    EXPECT_EQ(normal.cols(), 30);
    // Widening joins the wrapped rows, so absolute rows may shift; the saved cursor must shift
    // with the live one.
    EXPECT_EQ(normal.savedY - normal.y(), distance);
    EXPECT_EQ(normal.tabStops.size(), 30u);
    EXPECT_TRUE(normal.tabStops[24]);
    EXPECT_EQ(resizeInvariantViolation(normal), "");
    EXPECT_EQ(testing_support::ringRows(normal), "0123456789abcdefghijklmno|l1|l2");
}

TEST(ResizeTerminal, SavedCursorStaysOnAShorterScreen) {
    ModesFixture f(sized(10, 10, 100));
    f.feed(
        "\x1b[10;1H\x1b"
        "7\x1b[1;1H");  // saved on the last row, cursor at the top
    f.t().resize(10, 3);
    EXPECT_EQ(resizeInvariantViolation(f.t().buffer()), "");
    // The saved row was index 9; on three rows it is brought down to the last one, index 2.
    EXPECT_EQ(f.t().buffer().savedY, 2);
}

TEST(ResizeTerminal, ColumnModeNeedsMode40ThenResizesResetsAndTellsTheHost) {
    ModesFixture f(sized(80, 24));
    // Without mode 40 the request for 132 columns is ignored: the width stays and the host hears
    // nothing.
    f.feed("text\x1b[?3h");
    EXPECT_EQ(f.t().cols(), 80);
    EXPECT_EQ(f.host->sizeChanges, 0);

    f.feed("\x1b[?40h\x1b[?3h");
    EXPECT_EQ(f.t().cols(), 132);
    EXPECT_EQ(f.t().rows(), 24);
    EXPECT_EQ(f.host->sizeChanges, 1);
    EXPECT_EQ(f.t().rowText(0), "");
    EXPECT_EQ(f.t().buffer().tabStops.size(), 132u);

    // The switch clears the screen but must keep mode 40, or the return to 80 columns below would
    // be ignored.
    EXPECT_TRUE(f.t().modes().allow80To132());
    f.feed("\x1b[?3l");
    EXPECT_EQ(f.t().cols(), 80);
    EXPECT_EQ(f.host->sizeChanges, 2);
    EXPECT_EQ(resizeInvariantViolation(f.t().buffer()), "");
}

TEST(ResizeTerminal, PixelGeometryUpdates) {
    ModesFixture f(sized(80, 24));
    f.feed("\x1b[?2048h\x1b[?2026h");  // no cell size known, none from the host
    EXPECT_EQ(f.takeReplies(), "");
    // A zero or negative cell dimension is rejected whole: no geometry is stored and synchronized
    // output goes on.
    f.t().updatePixelGeometry(0, 20);
    f.t().updatePixelGeometry(10, -1);
    EXPECT_FALSE(f.t().pixelGeometry());
    EXPECT_TRUE(f.t().synchronizedOutputActive());

    f.t().updatePixelGeometry(10, 20);
    EXPECT_EQ(f.takeReplies(), "\x1b[48;24;80;480;800t");
    EXPECT_FALSE(f.t().synchronizedOutputActive());

    f.feed("\x1b[?2026h");
    f.t().updatePixelGeometry(10, 20);  // the same size: nothing at all
    EXPECT_EQ(f.takeReplies(), "");
    EXPECT_TRUE(f.t().synchronizedOutputActive());

    f.feed("\x1b[?2048l");
    // With mode 2048 off the new size is still stored, but no report is sent.
    f.t().updatePixelGeometry(9, 18);
    EXPECT_EQ(f.takeReplies(), "");
    EXPECT_EQ(f.t().pixelGeometry(), (TerminalPixelGeometry{24, 80, 9, 18}));
}

// Ten numbered lines through a four-row screen with the cursor saved on
// screen row 2 and the view scrolled back.
testing_support::TerminalFixture scrolledBack() {
    // Ten lines and the blank row after them make 11 rows, so yBase is 7 and the screen shows
    // line7, line8, line9 and the blank row. The saved cursor is on line9, and scrolling back by 3
    // puts yDisp at 4.
    testing_support::TerminalFixture f(sized(10, 4, 100));
    for (int i = 0; i < 10; ++i)
        f.feed("line" + std::to_string(i) + "\r\n");
    f.feed("\x1b[3;1H\x1b" "7\x1b[4;1H");
    f.t().scrollViewport(-3, false);
    return f;
}

TEST(ScrollbackOperations, ClearingRedrawsAndMovesAScrolledBackView) {
    auto f = scrolledBack();
    Terminal& t = f.t();
    // Read after the fixture has scrolled, so that its own scrolling does not count.
    const int notifications = f.terminal->scrollNotifications;
    std::lock_guard lock(t.terminalLock());
    ASSERT_TRUE(t.userScrolling());
    t.clearUpdateRange();
    t.clearScrollback();
    const Buffer& b = t.buffer();
    EXPECT_EQ(b.lines().count(), 4);
    EXPECT_EQ(b.yBase(), 0);
    EXPECT_EQ(b.yDisp(), 0);
    EXPECT_FALSE(t.userScrolling());
    EXPECT_EQ(f.terminal->scrollNotifications, notifications + 1);
    // The whole screen, rows 0 to 3, must be redrawn because the view jumped from history to the
    // live rows.
    EXPECT_EQ(t.getUpdateRange(), (std::pair{0, 3}));
    EXPECT_EQ(f.screen(), "line7|line8|line9");
    // Fed to the terminal directly because this scope already holds its lock.
    t.feed("\x1b" "8X");  // the saved cursor is still on the row of "line9"
    EXPECT_EQ(f.screen(), "line7|line8|Xine9");

    // Nothing left to clear: no scroll to tell.
    t.clearScrollback();
    EXPECT_EQ(f.terminal->scrollNotifications, notifications + 1);
}

TEST(ScrollbackOperations, ChangingTheSize) {
    auto f = scrolledBack();
    Terminal& t = f.t();
    std::lock_guard lock(t.terminalLock());
    t.changeScrollback(2);
    EXPECT_EQ(t.options().scrollback, 2);
    // Four screen rows plus two of history. Going from 11 rows to 6 drops the 5 oldest, which
    // would put the view at 4 - 5 = -1, so it stops at 0.
    EXPECT_EQ(t.buffer().lines().count(), 6);
    EXPECT_EQ(t.buffer().yBase(), 2);
    EXPECT_EQ(t.buffer().yDisp(), 0);  // the oldest lines left under the view
    EXPECT_TRUE(t.userScrolling());

    const int notifications = f.terminal->scrollNotifications;
    // No size means no history. The view was at 0 with yBase 2, so it has to return to the live
    // screen, and that is told once.
    t.changeHistorySize(std::nullopt);
    EXPECT_EQ(t.options().scrollback, 0);
    EXPECT_FALSE(t.buffer().hasScrollback());
    EXPECT_EQ(t.buffer().lines().count(), 4);
    EXPECT_EQ(t.buffer().yDisp(), 0);
    EXPECT_FALSE(t.userScrolling());
    EXPECT_EQ(f.terminal->scrollNotifications, notifications + 1);
    EXPECT_EQ(f.screen(), "line7|line8|line9");
    t.feed("a\r\nb\r\nc");  // no scrollback now: nothing is kept above
    EXPECT_EQ(t.buffer().lines().count(), 4);
}

TEST(ScrollbackOperations, TheAlternateScreenIsNotTouched) {
    auto f = scrolledBack();
    // Sent through the fixture before the lock is taken below.
    f.feed("\x1b[?1049h");
    Terminal& t = f.t();
    std::lock_guard lock(t.terminalLock());
    const int notifications = f.terminal->scrollNotifications;
    t.clearScrollback();
    // The normal buffer's history goes even while it is hidden. The alternate screen keeps its
    // four rows, and no scroll is told because the visible view did not move.
    EXPECT_EQ(t.normalBuffer().yBase(), 0);
    EXPECT_EQ(t.altBuffer().lines().count(), 4);
    EXPECT_EQ(f.terminal->scrollNotifications, notifications);
}

}  // namespace
}  // namespace tervix
