/*
 * Checks how index, reverse index, line feeds and the scroll commands move rows, both on screen
 * and into the scrollback. The table tests compare the whole ring, the cursor and the region
 * through one runner that takes the scrollback size. Further tests watch the buffer's base, view
 * and trim counters as the ring fills up, and compare the fast scroll paths with the general one
 * on a generated stream. The last ones look at what a scroll leaves in the cells: the background
 * of new rows and wide characters cut by the margins.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// The last row has no line break, so nothing has scrolled yet and a wrap is pending; cases without
// a cursor move start from that state.
std::string filledForScroll() {
    return "0123456789\r\nabcdefghij\r\nABCDEFGHIJ\r\nklmnopqrst\r\nKLMNOPQRST";
}

struct ScrollCase {
    const char* name;
    std::string bytes;  // fed after the fill
    std::string lines;  // the whole ring, scrollback first
    // Row, then column, from 0. Column 10 on this 10 column screen means that a wrap is pending,
    // as it is after the fill. IND ends it, hence {4, 9}, while SU leaves it, hence {4, 10}.
    std::pair<int, int> cursor;
    // Both ends of the region are inclusive and count from 0: CSI 2;4 r gives 1 and 3.
    int scrollTop;
    int scrollBottom;
};

// Because the scrollback is part of the comparison, a line that wrongly enters the history shows
// up as an extra row, even when the visible screen is right.
void runScrollCases(const std::vector<ScrollCase>& cases, int scrollback) {
    for (const ScrollCase& c : cases) {
        TerminalFixture f(sized(10, 5, scrollback));
        f.feed(filledForScroll()).feed(c.bytes);
        EXPECT_EQ(f.allLines(), c.lines) << c.name;
        EXPECT_EQ(f.cursor(), c.cursor) << c.name;
        EXPECT_EQ(f.t().buffer().scrollTop(), c.scrollTop) << c.name;
        EXPECT_EQ(f.t().buffer().scrollBottom(), c.scrollBottom) << c.name;
    }
}

// A line enters the scrollback only when IND or a line feed scrolls a region that starts at row 0
// and spans the full width. With region 1;3, 0123456789 goes into the history, a blank row opens
// at the region's bottom and klmnopqrst stays below it, which makes six rows. SU, lower regions
// and narrower margins drop the line instead, so the ring keeps five.
TEST(TerminalScrollCommands, WithScrollbackTable) {
    // Margins 3;5 are columns 2 to 4. IND at the bottom then moves cde, CDE, mno and MNO up a row,
    // loses 234 and leaves three blanks in the last row. DECFI in column 4 takes column 2 out of
    // each row, so 0123456789 becomes 0134, a blank, 56789. DECBI in column 2 inserts a blank
    // there and loses the 4. Setting a region moves the cursor home, which is why SU 99999 expects
    // {0, 0}.
    runScrollCases(
        {
            {"IND at the bottom moves the top row into the scrollback",
             "\x1b"
             "D",
             "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST|",
             {4, 9},
             0,
             4},
            {"LF above the bottom only moves",
             "\x1b[2;1H\n",
             "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
             {2, 0},
             0,
             4},
            {"a region starting at the top still feeds the scrollback",
             "\x1b[1;3r\x1b[3;1H\n",
             "0123456789|abcdefghij|ABCDEFGHIJ||klmnopqrst|KLMNOPQRST",
             {2, 0},
             0,
             2},
            {"a region lower down scrolls in place",
             "\x1b[2;4r\x1b[4;1H\n",
             "0123456789|ABCDEFGHIJ|klmnopqrst||KLMNOPQRST",
             {3, 0},
             1,
             3},
            {"LF on the last row below the region neither moves nor scrolls",
             "\x1b[2;3r\x1b[5;1H\n",
             "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
             {4, 0},
             1,
             2},
            {"IND below the region moves down as LF does there",
             "\x1b[2;3r\x1b[4;1H\x1b"
             "D",
             "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
             {4, 0},
             1,
             2},
            {"RI at the region top inserts a blank line",
             "\x1b[2;4r\x1b[2;1H\x1bM",
             "0123456789||abcdefghij|ABCDEFGHIJ|KLMNOPQRST",
             {1, 0},
             1,
             3},
            {"RI elsewhere only moves up",
             "\x1b[3;1H\x1bM",
             "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
             {1, 0},
             0,
             4},
            {"RI at row 0 above the region does nothing",
             "\x1b[2;4r\x1b[1;1H\x1bM",
             "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
             {0, 0},
             1,
             3},
            {"SU 2 puts nothing into the scrollback",
             "\x1b[2S",
             "ABCDEFGHIJ|klmnopqrst|KLMNOPQRST||",
             {4, 10},
             0,
             4},
            {"SU 0 scrolls one line",
             "\x1b[0S",
             "abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST|",
             {4, 10},
             0,
             4},
            {"SU 99999 leaves the region blank",
             "\x1b[2;4r\x1b[99999S",
             "0123456789||||KLMNOPQRST",
             {0, 0},
             1,
             3},
            {"SD 1 within the region",
             "\x1b[2;4r\x1b[T",
             "0123456789||abcdefghij|ABCDEFGHIJ|KLMNOPQRST",
             {0, 0},
             1,
             3},
            {"IND with margins scrolls only the margin columns",
             "\x1b[?69h\x1b[3;5s\x1b[5;4H\x1b"
             "D",
             "01cde56789|abCDEfghij|ABmnoFGHIJ|klMNOpqrst|KL   PQRST",
             {4, 3},
             0,
             4},
            {"IND at the bottom outside the margins does nothing",
             "\x1b[?69h\x1b[3;5s\x1b[5;8H\x1b"
             "D",
             "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
             {4, 7},
             0,
             4},
            {"a character one column right of the right margin prints there",
             "\x1b[?69h\x1b[3;5s\x1b[4;6Hx",
             "0123456789|abcdefghij|ABCDEFGHIJ|klmnoxqrst|KLMNOPQRST",
             {3, 6},
             0,
             4},
            {"without autowrap right of the margins the screen's last column is rewritten",
             "\x1b[?7l\x1b[?69h\x1b[3;5s\x1b[4;9Hxyz",
             "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrxz|KLMNOPQRST",
             {3, 10},
             0,
             4},
            {"IND at the bottom one column right of the right margin does nothing",
             "\x1b[?69h\x1b[3;5s\x1b[5;6Hx\x1b[5;6H\x1b"
             "D",
             "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOxQRST",
             {4, 5},
             0,
             4},
            {"RI at the top one column right of the right margin does nothing",
             "\x1b[?69h\x1b[3;5s\x1b[1;6Hx\x1b[1;6H\x1bM",
             "01234x6789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
             {0, 5},
             0,
             4},
            {"RI with margins scrolls only the margin columns down",
             "\x1b[?69h\x1b[3;5s\x1b[1;4H\x1bM",
             "01   56789|ab234fghij|ABcdeFGHIJ|klCDEpqrst|KLmnoPQRST",
             {0, 3},
             0,
             4},
            {"RI at the top outside the margins does nothing",
             "\x1b[?69h\x1b[3;5s\x1b[1;8H\x1bM",
             "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
             {0, 7},
             0,
             4},
            {"margins covering the whole width scroll like full width",
             "\x1b[?69h\x1b[1;10s\x1b[5;1H\x1b"
             "D",
             "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST|",
             {4, 0},
             0,
             4},
            {"SU with margins moves only the margin columns",
             "\x1b[?69h\x1b[3;5s\x1b[S",
             "01cde56789|abCDEfghij|ABmnoFGHIJ|klMNOpqrst|KL   PQRST",
             {4, 10},
             0,
             4},
            {"DECFI at the right margin deletes the left margin column",
             "\x1b[?69h\x1b[3;5s\x1b[1;5H\x1b"
             "9",
             "0134 56789|abde fghij|ABDE FGHIJ|klno pqrst|KLNO PQRST",
             {0, 4},
             0,
             4},
            {"DECBI at the left margin inserts a column",
             "\x1b[?69h\x1b[3;5s\x1b[1;3H\x1b"
             "6",
             "01 2356789|ab cdfghij|AB CDFGHIJ|kl mnpqrst|KL MNPQRST",
             {0, 2},
             0,
             4},
            {"DECBI elsewhere moves back",
             "\x1b[1;6H\x1b"
             "6",
             "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
             {0, 4},
             0,
             4},
            {"DECFI in pending wrap stands at the right edge: scrolls, the wrap still pending",
             "\x1b"
             "9",
             "123456789|bcdefghij|BCDEFGHIJ|lmnopqrst|LMNOPQRST",
             {4, 10},
             0,
             4},
        },
        100);
}

TEST(TerminalScrollCommands, WithoutScrollbackNothingEntersTheHistory) {
    // Both scrolls also appear in the table above, where they leave six rows. With no room for
    // history five remain, and 0123456789 is gone.
    runScrollCases(
        {
            {"IND at the bottom drops the top row",
             "\x1b"
             "D",
             "abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST|",
             {4, 9},
             0,
             4},
            {"a region at the top scrolls in place",
             "\x1b[1;3r\x1b[3;1H\n",
             "abcdefghij|ABCDEFGHIJ||klmnopqrst|KLMNOPQRST",
             {2, 0},
             0,
             2},
        },
        0);
}

TEST(TerminalScrollCommands, FullRingRecyclesAndCountsTrimmedLines) {
    // Three visible rows and four of scrollback give a ring of seven. Six lines and the empty row
    // after the last line break fill it exactly, so from then on each new line reuses the oldest
    // row.
    TerminalFixture f(sized(10, 3, 4));
    Buffer& b = f.t().buffer();
    for (int i = 0; i < 6; ++i)
        f.feed(std::to_string(i) + "\r\n");
    ASSERT_TRUE(b.lines().isFull());
    const int yBase = b.yBase();
    const int trimmed = b.totalLinesTrimmed();
    for (int i = 6; i < 9; ++i)
        f.feed(std::to_string(i) + "\r\n");
    // In a full ring yBase cannot rise any further. The three extra lines show in the trim count
    // instead, and 0, 1 and 2 have left the ring.
    EXPECT_EQ(b.yBase(), yBase);
    EXPECT_EQ(b.totalLinesTrimmed(), trimmed + 3);
    EXPECT_EQ(b.lines().count(), 7);
    EXPECT_EQ(f.allLines(), "3|4|5|6|7|8|");
    EXPECT_EQ(b.yDisp(), b.yBase());
}

TEST(TerminalScrollCommands, UserScrolledViewKeepsItsContent) {
    // Ring not full: yBase rises, the view stays.
    TerminalFixture f(sized(10, 3, 10));
    Buffer& b = f.t().buffer();
    f.feed("a\r\nb\r\nc\r\n");
    // Four rows exist at this point, so yBase and yDisp are both 1. With the flag set, the next
    // two lines raise yBase to 3 while yDisp stays at 1.
    f.t().setUserScrolling(true);
    const int yDisp = b.yDisp();
    f.feed("d\r\ne\r\n");
    EXPECT_EQ(b.yDisp(), yDisp);
    EXPECT_EQ(b.yBase(), yDisp + 2);

    // Ring full: the view follows its content toward the top.
    TerminalFixture g(sized(10, 3, 2));
    Buffer& gb = g.t().buffer();
    for (int i = 0; i < 8; ++i)
        g.feed(std::to_string(i) + "\r\n");
    g.t().setUserScrolling(true);
    // The five row ring now holds 4, 5, 6, 7 and an empty row, so a view starting at index 1 shows
    // 5 on top. Feeding x drops 4 and moves 5 to index 0; yDisp must go down by one to keep
    // showing it.
    gb.setYDisp(1);
    const std::string shown = g.t().rowText(0);
    g.feed("x\r\n");
    EXPECT_EQ(gb.yDisp(), 0);
    EXPECT_EQ(g.t().rowText(0), shown);
    // This drops 5 itself. The view is already at the top of the ring, so yDisp has to stop at 0
    // and not turn negative, and the text shown changes.
    g.feed("y\r\n");
    EXPECT_EQ(gb.yDisp(), 0);
}

TEST(TerminalScrollCommands, WrappedBottomLineKeepsTheBidiStateOfItsParagraph) {
    TerminalFixture f(sized(10, 3, 10));
    Buffer& b = f.t().buffer();
    f.feed("\x1b[3;1H");
    BidiPresentationState other = b.cursorLine().bidiState();
    // Flipping one field makes this state differ from the line's earlier one, so a new row that
    // merely got the ordinary state would fail the check.
    other.autodetectDirection = !other.autodetectDirection;
    b.cursorLine().setBidiState(other);
    // Ten characters fill the bottom row. The eleventh wraps, which scrolls the screen, and the
    // last five stand on a new bottom row; that row is the cursor line checked below.
    f.feed(std::string(15, 'w'));
    EXPECT_TRUE(b.cursorLine().isWrapped());
    EXPECT_EQ(b.cursorLine().bidiState(), other);
}

// One stream of text, line feeds, cursor moves, region changes and edits
// gives the same ring whether the fast scroll paths run or not.
TEST(TerminalScrollCommands, FastAndGeneralPathsAgreeOnARandomStream) {
    // No history, a ring of 13 rows that soon has to recycle, and a ring of 48.
    for (int scrollback : {0, 5, 40}) {
        // A fixed seed for each size lets a failure be repeated.
        std::mt19937 random(1234 + static_cast<unsigned>(scrollback));
        std::string stream;
        for (int i = 0; i < 3000; ++i) {
            // Three of the nine values give line feeds and two fall through to text, so the stream
            // scrolls often.
            switch (random() % 9) {
                case 0:
                case 1:
                    stream += "\n";
                    break;
                case 2:
                    stream += "\r\n";
                    break;
                case 3:
                    // Rows go up to 9 and columns up to 14 on a screen of 8 rows and 12 columns,
                    // so some moves aim past the edge.
                    stream += "\x1b[" + std::to_string(random() % 9 + 1) + ";" +
                              std::to_string(random() % 14 + 1) + "H";
                    break;
                case 4: {
                    const int top = static_cast<int>(random() % 8) + 1;
                    // About one time in three the region is reset to the full screen. Otherwise
                    // two to five rows are asked for, and the bottom can be as high as 12, beyond
                    // the last row.
                    stream += random() % 3 == 0 ? "\x1b[r"
                                                : "\x1b[" + std::to_string(top) + ";" +
                                                      std::to_string(top + random() % 4 + 1) + "r";
                    break;
                }
                case 5:
                    stream +=
                        "\x1b"
                        "D";
                    break;
                case 6:
                    stream += "\x1bM";
                    break;
                default:
                    // The running number makes each piece of text different, so a row that ends up
                    // in the wrong place is noticed. A piece can reach 16 characters, which wraps
                    // on 12 columns.
                    stream += "t" + std::to_string(i) + std::string(random() % 12, 'x');
                    break;
            }
        }
        // Both terminals get the same finished string, so only the scroll path can make them
        // differ. C++ leaves open which of the two random calls in a cursor move runs first, so
        // the stream itself may vary between compilers.
        TerminalFixture fast(sized(12, 8, scrollback));
        TerminalFixture general(sized(12, 8, scrollback));
        general.t().setScrollFastPathsEnabled(false);
        fast.feed(stream);
        general.feed(stream);
        EXPECT_EQ(fast.allLines(), general.allLines()) << scrollback;
        EXPECT_EQ(fast.cursor(), general.cursor()) << scrollback;
        // Equal text is not enough: the base and the trim count could still be wrong while the
        // rows agree.
        EXPECT_EQ(fast.t().buffer().yBase(), general.t().buffer().yBase()) << scrollback;
        EXPECT_EQ(fast.t().buffer().totalLinesTrimmed(), general.t().buffer().totalLinesTrimmed())
            << scrollback;
    }
}

TEST(TerminalScrollCommands, ScrollUpFillsWithTheDefaultBackgroundIndexWithTheErase) {
    TerminalFixture f(sized(10, 3, 10));
    Buffer& b = f.t().buffer();
    // ESC 8 restores this attribute, so the red background is current for both scrolls below and
    // only the command differs.
    b.savedAttr = Attribute::empty;
    b.savedAttr.bg = Attribute::Color::ansi256(1);
    f.feed(
        "\x1b"
        "8\x1b[S");
    EXPECT_EQ(f.t().getCharData(0, 2)->attribute.bg, Attribute::Color::defaultColor());
    // IND scrolls only from the bottom row, so the cursor is moved there first.
    f.feed(
        "\x1b[3;1H\x1b"
        "D");
    EXPECT_EQ(f.t().getCharData(0, 2)->attribute.bg, Attribute::Color::ansi256(1));
}

// Every way the columns between left and right margins move on their own
// must leave no wide character with one half on each side of a margin.
TEST(TerminalScrollCommands, WideCharactersCutByTheMarginsAreBlankedWhenTheColumnsMove) {
    // In the wrap case x goes into column 6, the right margin, and y then has to wrap; on the
    // bottom row that scrolls the margin columns just as a line feed does.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"line feed at the region's bottom", "\x1b[4;5H\n"},
        {"wrap at the right margin of the bottom row", "\x1b[4;7Hxy"},
        {"reverse index at the top", "\x1b[1;5H\x1bM"},
        {"scroll up", "\x1b[S"},
        {"scroll down", "\x1b[T"},
        {"insert line", "\x1b[2;5H\x1b[L"},
        {"delete line", "\x1b[2;5H\x1b[M"},
    };
    // Wide characters at columns 1-2 and 6-7 straddle margins at 2 and 6.
    const std::string row = "a\u4e16bcd\u4e16e";
    const std::string fill = "\x1b[1;1H" + row + "\x1b[2;1H" + row + "\x1b[3;1H" + row +
                             "\x1b[4;1H" + row + "\x1b[?69h\x1b[3;7s";
    for (const auto& c : cases) {
        // Without scrollback the ring is just the four visible rows, so the loop below checks the
        // screen and nothing else.
        TerminalFixture f(sized(10, 4, 0));
        f.feed(fill).feed(c.bytes);
        Buffer& b = f.t().buffer();
        for (int r = 0; r < b.lines().count(); ++r) {
            const BufferLine& line = b.lines()[r];
            for (int x = 0; x < line.count(); ++x) {
                const bool trailingNext =
                    x + 1 < line.count() && line.cells()[x + 1].isWideTrailing();
                // Comparing for equality tests both directions: a left half needs its right half
                // beside it, and a right half needs a left half before it. The last column has no
                // next cell, so a left half there fails.
                EXPECT_EQ(line.cells()[x].isWideLeading(), trailingNext)
                    << c.name << ": row " << r << " column " << x;
            }
        }
    }
}

}  // namespace
}  // namespace tervix
