// The debug view's listing of the line ring and its status line; and a look
// at it.
#include <gtest/gtest.h>

#include "tervix/core/tests/terminal_fixture.h"
#include "tervix/view/debug/debug_snapshot.h"
#include "tervix/view/debug/terminal_debug_view.h"
#include "tervix/view/tests/view_parts_application.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

TEST(DebugSnapshot, OneRowPerSlotUpToTheRingsMaximumLength) {
    // Four columns, two rows and three lines of scrollback: the ring can hold five lines.
    TerminalFixture f(sized(4, 2, 3));
    f.feed("ab\r\ncd");
    const DebugSnapshot snapshot = copyDebugSnapshot(f.t());
    const CircularBufferLineList& lines = f.t().buffer().lines();
    ASSERT_EQ(static_cast<int>(snapshot.rows.size()), lines.maxLength());
    // Lines are listed at full width, so two letters are padded to the four columns.
    EXPECT_EQ(snapshot.rows[0].physicalText, "ab  ");
    EXPECT_EQ(snapshot.rows[0].logicalText, "ab  ");
    EXPECT_EQ(snapshot.rows[1].physicalText, "cd  ");
    EXPECT_TRUE(snapshot.rows[0].isDisplayRow);
    EXPECT_TRUE(snapshot.rows[0].isBaseRow);
    // Slots no line has reached yet.
    EXPECT_EQ(snapshot.rows.back().physicalText, "<empty>");
    EXPECT_EQ(snapshot.status, "x: 2 y: 1 yDisp: 0 yBase: 0 clc: " +
                                   std::to_string(lines.storageLength()) + " startIndex: 0");

    // Once the ring wraps, slots and logical lines part ways.
    f.feed("\r\nef\r\ngh\r\nij\r\nkl");
    const DebugSnapshot wrapped = copyDebugSnapshot(f.t());
    const int start = f.t().buffer().lines().startIndex();
    // If the ring had not wrapped, physical and logical text would agree and the checks below
    // would show nothing.
    ASSERT_GT(start, 0);
    // Row 0 pairs slot 0 with the first logical line, and that line is stored in the start slot.
    EXPECT_EQ(wrapped.rows[0].cyclicIndex, start);
    EXPECT_EQ(wrapped.rows.back().logicalText, "kl  ");
    EXPECT_NE(wrapped.rows[0].physicalText, wrapped.rows[0].logicalText);
    EXPECT_TRUE(wrapped.rows[f.t().buffer().yBase()].isBaseRow);
}

TEST(TerminalDebugView, ShowsTheStatusAndEverySlot) {
    testing_support::widgetApplication();
    TerminalFixture f(sized(20, 4, 6));
    // ESC[5C moves the cursor five columns right, leaving a gap before "there".
    f.feed("hello\r\nworld\r\n\x1b[5Cthere");
    TerminalDebugView view(f.t());
    // Building the view takes no snapshot; this text stands until the first refresh().
    EXPECT_EQ(view.statusText(), "WAITING");
    view.resize(420, 200);
    view.refresh();
    EXPECT_EQ(view.statusText().toStdString(), view.latestSnapshot()->status);
    // Four screen rows and six of scrollback, with unused slots listed too.
    EXPECT_EQ(view.latestSnapshot()->rows.size(), 10U);
    EXPECT_FALSE(testing_support::saveScreenshot(view, "debug_view").empty());
}

}  // namespace
}  // namespace tervix
