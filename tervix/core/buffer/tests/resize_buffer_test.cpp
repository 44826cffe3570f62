// Buffer resize: rows, ring length, viewport, margins, tab stops, and the
// reflow of soft-wrapped groups at chosen sizes.
#include <gtest/gtest.h>

#include <string>

#include "tervix/core/tests/reflow_invariants.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::resizeInvariantViolation;
using testing_support::ringRows;
using testing_support::sized;
using testing_support::TerminalFixture;

const std::string kLine25 = "0123456789abcdefghijklmno";

// 10 columns, 4 rows: two lines of scrollback above "x", the 25-character
// line in three rows, and the cursor on an empty line below it.
TEST(ResizeReflow, WideningJoinsAGroupAndPullsTheScreenUp) {
    TerminalFixture f(sized(10, 4, 100));
    f.feed("s1\r\ns2\r\nx\r\n" + kLine25 + "\r\n");
    Buffer& b = f.t().buffer();
    ASSERT_EQ(b.yBase(), 3);
    ASSERT_EQ(b.yDisp(), 3);

    f.t().resize(30, 4);
    EXPECT_EQ(ringRows(f.t().buffer()), "s1|s2|x|" + kLine25);
    EXPECT_EQ(b.yBase(), 1);
    EXPECT_EQ(b.yDisp(), 1);
    EXPECT_EQ(f.screen(), "s2|x|" + kLine25);
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{3, 0}));
    EXPECT_EQ(resizeInvariantViolation(b), "");

    // Narrowing back gives the three rows again, the two new ones wrapped.
    f.t().resize(10, 4);
    EXPECT_EQ(ringRows(f.t().buffer()), "s1|s2|x|0123456789|abcdefghij|klmno");
    const int first = b.yBase() + b.y() - 3;
    EXPECT_FALSE(b.lines()[first].isWrapped());
    EXPECT_TRUE(b.lines()[first + 1].isWrapped());
    EXPECT_TRUE(b.lines()[first + 2].isWrapped());
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{3, 0}));
    EXPECT_EQ(resizeInvariantViolation(b), "");
}

TEST(ResizeReflow, WideningWithoutScrollbackMovesTheCursorUpAndAddsBlankRows) {
    TerminalFixture f(sized(10, 6, 100));
    f.feed(kLine25 + "\r\nab");
    Buffer& b = f.t().buffer();
    ASSERT_EQ(f.cursor(), (std::pair<int, int>{3, 2}));

    f.t().resize(30, 6);
    EXPECT_EQ(f.screen(), kLine25 + "|ab");
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{1, 2}));
    EXPECT_EQ(b.lines().count(), 6);
    EXPECT_EQ(resizeInvariantViolation(b), "");
}

TEST(ResizeReflow, GroupHoldingTheCursorIsLeftAlone) {
    TerminalFixture f(sized(10, 5, 100));
    f.feed(kLine25);  // cursor on the group's last row
    f.t().resize(30, 5);
    EXPECT_EQ(f.screen(), "0123456789|abcdefghij|klmno");
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{2, 5}));
    f.t().resize(10, 5);
    EXPECT_EQ(f.screen(), "0123456789|abcdefghij|klmno");
}

TEST(ResizeReflow, WideCharacterAtTheNewEdgeStartsTheNextRow) {
    // "abcd" then a wide character in columns 4-5, on a 10-column row.
    TerminalFixture f(sized(10, 4, 100));
    f.feed(
        "abcd\xe3\x81\x82"
        "efgh\r\n");
    Buffer& b = f.t().buffer();
    f.t().resize(5, 4);
    EXPECT_EQ(ringRows(f.t().buffer()),
              "abcd|\xe3\x81\x82"
              "efg|h");
    const BufferLine& first = b.lines()[0];
    EXPECT_EQ(first.getTrimmedLength(), 4);
    EXPECT_TRUE(b.lines()[1].cells()[0].isWideLeading());
    EXPECT_EQ(resizeInvariantViolation(b), "");

    f.t().resize(10, 4);
    EXPECT_EQ(ringRows(f.t().buffer()),
              "abcd\xe3\x81\x82"
              "efgh");
}

TEST(ResizeReflow, WideCharacterNeverStraddlesWhenWidening) {
    // 5 columns: "abc" + wide at 3-4, then "d" + wide at 1-2 on the next row.
    TerminalFixture f(sized(5, 4, 100));
    f.feed(
        "abc\xe3\x81\x82"
        "d\xe3\x81\x82xyz\r\n");
    f.t().resize(6, 4);
    Buffer& b = f.t().buffer();
    EXPECT_EQ(resizeInvariantViolation(b), "");
    EXPECT_EQ(testing_support::logicalLines(b)[0],
              "abc\xe3\x81\x82"
              "d\xe3\x81\x82xyz");
    EXPECT_EQ(ringRows(f.t().buffer()),
              "abc\xe3\x81\x82"
              "d|\xe3\x81\x82xyz");
}

// A group below the cursor grows into the blank rows under it; the cursor
// stays on its line and the text above the group is kept.
TEST(ResizeReflow, NarrowingBelowTheCursorKeepsTheCursorLineAndTheText) {
    TerminalFixture f(sized(10, 6, 100));
    f.feed("\x1b[2;1H0123456789abcdefghij\x1b[1;1Htop");
    Buffer& b = f.t().buffer();
    f.t().resize(5, 6);
    EXPECT_EQ(f.screen(), "top|01234|56789|abcde|fghij");
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{0, 3}));
    EXPECT_EQ(resizeInvariantViolation(b), "");
    f.t().resize(10, 6);
    EXPECT_EQ(f.screen(), "top|0123456789|abcdefghij");
}

TEST(ResizeRows, GrowingPullsScrollbackWhenTheCursorIsOnTheLastLine) {
    TerminalFixture f(sized(10, 3, 100));
    f.feed("a\r\nb\r\nc\r\nd\r\ne");
    Buffer& b = f.t().buffer();
    ASSERT_EQ(b.yBase(), 2);
    f.t().resize(10, 5);
    EXPECT_EQ(f.screen(), "a|b|c|d|e");
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{4, 1}));
    EXPECT_EQ(b.yBase(), 0);
    EXPECT_EQ(resizeInvariantViolation(b), "");
}

TEST(ResizeRows, GrowingWithTheCursorHigherAddsBlankRows) {
    TerminalFixture f(sized(10, 3, 100));
    f.feed("a\r\nb\r\nc\r\nd\r\ne\x1b[1;1H");
    Buffer& b = f.t().buffer();
    f.t().resize(10, 5);
    EXPECT_EQ(f.screen(), "c|d|e");
    EXPECT_EQ(b.yBase(), 2);
    EXPECT_EQ(b.lines().count(), 7);
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{0, 0}));
}

TEST(ResizeRows, ShrinkingDropsBlankRowsBelowTheCursorFirst) {
    TerminalFixture f(sized(10, 5, 100));
    f.feed("a\r\nb");
    Buffer& b = f.t().buffer();
    f.t().resize(10, 2);
    EXPECT_EQ(f.screen(), "a|b");
    EXPECT_EQ(b.yBase(), 0);
    EXPECT_EQ(b.lines().count(), 2);

    // With the cursor on the last line the screen moves down into scrollback.
    f.t().resize(10, 1);
    EXPECT_EQ(f.screen(), "b");
    EXPECT_EQ(b.yBase(), 1);
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{0, 1}));
    EXPECT_EQ(resizeInvariantViolation(b), "");
}

TEST(ResizeRows, ShrinkingAFullRingTrimsTheOldestLines) {
    TerminalFixture f(sized(10, 4, 3));
    for (int i = 0; i < 10; ++i)
        f.feed(std::to_string(i) + "\r\n");
    f.feed(
        "\x1b[2;1H\x1b"
        "7\x1b[4;1H");  // saved cursor on row 1, cursor on row 3
    Buffer& b = f.t().buffer();
    ASSERT_EQ(b.lines().count(), 7);
    f.t().resize(10, 2);
    EXPECT_EQ(b.lines().count(), 5);
    EXPECT_EQ(b.lines().maxLength(), 5);
    EXPECT_EQ(f.screen(), "9");
    // The saved cursor keeps its distance above the cursor.
    EXPECT_EQ(b.savedY, 0);
    EXPECT_EQ(resizeInvariantViolation(b), "");
}

TEST(ResizeGeometry, MarginsAndTabStopsFollowTheWidth) {
    TerminalFixture f(sized(80, 5, 100));
    f.feed("\x1b[?69h\x1b[10;60s");  // left/right margins 9 ..< 60
    Buffer& b = f.t().buffer();
    f.t().resize(100, 5);
    EXPECT_EQ(b.marginLeft(), 9);
    EXPECT_EQ(b.marginRight(), 59);
    EXPECT_TRUE(b.tabStops[96]);

    f.t().resize(40, 5);
    EXPECT_EQ(b.marginRight(), 39);
    EXPECT_LE(b.marginLeft(), b.marginRight());
    EXPECT_EQ(b.tabStops.size(), 40u);

    f.t().resize(5, 5);
    EXPECT_EQ(b.marginRight(), 4);
    EXPECT_EQ(b.marginLeft(), 4);
}

TEST(ResizeGeometry, AlternateBufferKeepsWiderLinesAndLosesNothing) {
    TerminalFixture f(sized(100, 3, 100));
    const std::string wide(100, 'w');
    f.feed("\x1b[?1049h" + wide.substr(0, 99) + "Z");
    Buffer& alt = f.t().buffer();
    ASSERT_TRUE(f.t().isCurrentBufferAlternate());
    f.t().resize(80, 3);
    EXPECT_EQ(alt.lines()[0].count(), 100);
    f.t().resize(90, 3);
    EXPECT_EQ(alt.lines()[0].count(), 100);
    f.t().resize(100, 3);
    EXPECT_EQ(f.t().rowText(0), wide.substr(0, 99) + "Z");
}

}  // namespace
}  // namespace tervix
