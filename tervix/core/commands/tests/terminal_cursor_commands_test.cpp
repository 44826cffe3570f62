/*
 * Feeds control sequences to a terminal and checks where the cursor ends up and what the screen
 * then shows. Most tests are tables whose cases each run on a new terminal, so modes, margins and
 * tab stops do not carry over. Two numberings are in use: the fixture's cursor is a zero-based row
 * and column, while the sequences and the cursor report of the last test count from 1. The last
 * test covers commands given while a wrap is pending, and looks at both the report and the screen
 * because a wrong start column can show in either.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// The expected cursor counts from 0 although the sequences count from 1, so "CSI 5 H" is {4, 0}. A
// column equal to the screen width means a pending wrap: {0, 80} on 80 columns.
struct CursorCase {
    const char* name;
    std::string bytes;
    std::pair<int, int> cursor;  // row, column
};

// Runs each case on its own terminal. The expected values in a table depend on the size given
// here; with the defaults the bottom right corner is {24, 79}.
void runCursorCases(const std::vector<CursorCase>& cases, int cols = 80, int rows = 25) {
    for (const CursorCase& c : cases) {
        TerminalFixture f(sized(cols, rows));
        f.feed(c.bytes);
        EXPECT_EQ(f.cursor(), c.cursor) << c.name;
    }
}

// Vertical moves stop at the scroll region only when they start on its inner side, and horizontal
// moves treat the margins in the same way. From row 9 in a region of rows 5-20, CUU 99 stops at
// row 4; from row 2, above that region, it runs on to row 0.
TEST(TerminalCursorCommands, MovementTable) {
    // Origin mode adds the region's top. With rows 6-11, row 20 becomes 5 + 19 = 24: CUP clamps
    // that to the region's bottom, 10, while HVP lets it stand because 24 is still on the screen.
    // CHA with margins 11-30 works alike: column 5 becomes 10 + 4 = 14. The last case splits its
    // literal so that "E" is not read as part of the hex escape.
    runCursorCases({
        {"CUP without parameters homes", "\x1b[5;5H\x1b[H", {0, 0}},
        {"CUP 0;0 and 1;1 home", "\x1b[5;5H\x1b[0;0H", {0, 0}},
        {"CUP with one parameter", "\x1b[5H", {4, 0}},
        {"CUP clamps to the screen", "\x1b[99;999H", {24, 79}},
        {"CUU 0, CUU and CUU 1 are one row", "\x1b[10;1H\x1b[0A\x1b[A\x1b[1A", {6, 0}},
        {"CUU stops at the region top", "\x1b[5;20r\x1b[10;1H\x1b[99A", {4, 0}},
        {"CUU above the region goes to row 0", "\x1b[5;20r\x1b[3;1H\x1b[99A", {0, 0}},
        {"CUD stops at the region bottom", "\x1b[5;20r\x1b[10;1H\x1b[99B", {19, 0}},
        {"CUD below the region goes to the last row", "\x1b[5;20r\x1b[22;1H\x1b[99B", {24, 0}},
        {"CUD in pending wrap ends on the last column", std::string(80, 'a') + "\x1b[B", {1, 79}},
        {"VPR in pending wrap ends on the last column", std::string(80, 'a') + "\x1b[e", {1, 79}},
        {"CUU keeps a pending wrap", "\x1b[2;1H" + std::string(80, 'a') + "\x1b[A", {0, 80}},
        {"CUF 0 and CUF move one", "\x1b[0C\x1b[C", {0, 2}},
        {"CUF 5", "\x1b[5C", {0, 5}},
        {"CUF stops at the last column", "\x1b[999C", {0, 79}},
        {"CUB stops at column 0", "\x1b[10G\x1b[99D", {0, 0}},
        {"CHA 200 is the last column", "\x1b[200G", {0, 79}},
        {"HPA ignores origin mode", "\x1b[5;10r\x1b[?6h\x1b[7`", {0, 6}},
        {"HPR", "\x1b[5G\x1b[3a", {0, 7}},
        {"VPA ignores origin mode", "\x1b[5;10r\x1b[?6h\x1b[1d", {0, 0}},
        {"VPR clamps to the screen", "\x1b[99e", {24, 0}},
        {"CNL goes down and to column 0", "\x1b[5;9H\x1b[2E", {6, 0}},
        {"CPL goes up and to column 0", "\x1b[5;9H\x1b[2F", {2, 0}},
        {"CUP in origin mode is region-relative and clamped",
         "\x1b[6;11r\x1b[?6h\x1b[20;1H",
         {10, 0}},
        {"HVP in origin mode is held only by the screen", "\x1b[6;11r\x1b[?6h\x1b[20;1f", {24, 0}},
        {"DECOM leaves the cursor where it is", "\x1b[6;11r\x1b[10;10H\x1b[?6h", {9, 9}},
        {"CHA with origin and margin mode counts from the left margin",
         "\x1b[?69h\x1b[11;30s\x1b[?6h\x1b[5G",
         {0, 14}},
        {"CHA 200 with a left margin is still the last column",
         "\x1b[?69h\x1b[11;30s\x1b[?6h\x1b[200G",
         {0, 79}},
        {"CUF from inside margins stops at the right margin",
         "\x1b[?69h\x1b[11;21s\x1b[16G\x1b[100C",
         {0, 20}},
        {"CUF from right of the margins stops at the last column",
         "\x1b[?69h\x1b[11;21s\x1b[26G\x1b[100C",
         {0, 79}},
        {"CUB from left of the left margin goes to column 0",
         "\x1b[?69h\x1b[11;21s\x1b[6G\x1b[100D",
         {0, 0}},
        {"CUB inside margins stops at the left margin",
         "\x1b[?69h\x1b[11;21s\x1b[16G\x1b[100D",
         {0, 10}},
        {"CR inside margins returns to the left margin", "\x1b[?69h\x1b[11;21s\x1b[16G\r", {0, 10}},
        {"CR left of the margin returns to column 0", "\x1b[?69h\x1b[11;21s\x1b[6G\r", {0, 0}},
        {"LNM with DECLRMM but not DECOM returns to column 0",
         "\x1b[?69h\x1b[11;21s\x1b[20h\x1b[16G\n",
         {1, 0}},
        {"ESC E with origin and margin mode goes to the left margin",
         "\x1b[?69h\x1b[11;21s\x1b[?6h\x1b[5G\x1b"
         "E",
         {1, 10}},
    });
}

TEST(TerminalCursorCommands, TabsTable) {
    // The default stops lie at multiples of 8, so three tabs from column 0 reach 24, and going
    // back from column 19 reaches 16 and then 8. CHA counts from 1: column 9 is the stop at 8, and
    // with that cleared the next tab goes to 16. With no stop left a tab runs to the last column,
    // 79.
    runCursorCases({
        {"CHT 3 from column 0", "\x1b[3I", {0, 24}},
        {"CHT 0 moves one stop", "\x1b[0I", {0, 8}},
        {"CBT moves back to the previous stop", "\x1b[20G\x1b[Z", {0, 16}},
        {"CBT 2", "\x1b[20G\x1b[2Z", {0, 8}},
        {"TBC 0 clears the stop under the cursor", "\x1b[9G\x1b[g\r\t", {0, 16}},
        {"TBC 3 clears every stop", "\x1b[3g\t", {0, 79}},
        {"TBC 2 does nothing", "\x1b[2g\t", {0, 8}},
        {"HTS sets a stop", "\x1b[4G\x1bH\r\t", {0, 3}},
        {"HTS in pending wrap sets nothing", std::string(80, 'a') + "\x1bH\x1b[3g\r\t", {0, 79}},
    });
}

// Reverse wrap lets a backspace in column 0 go on to the end of another row. At the top of the
// scroll region that is the region's bottom row, so with rows 3-8 the cursor goes from row 2 to
// row 7. Row 0 outside the region has nowhere to go and stays.
TEST(TerminalCursorCommands, BackspaceTable) {
    // The screen is 20 by 10, passed at the end of the call, which makes 19 the last column and
    // lets 20 letters leave a wrap pending.
    runCursorCases(
        {
            {"BS at column 0 without reverse wrap stays", "\x1b[5;1H\x08", {4, 0}},
            {"BS with reverse wrap goes to the end of the row above",
             "\x1b[?45h\x1b[6;1H\x08",
             {4, 19}},
            {"BS with reverse wrap at the region top wraps to its bottom",
             "\x1b[?45h\x1b[3;8r\x1b[3;1H\x08",
             {7, 19}},
            {"BS with reverse wrap at row 0 outside the region stays",
             "\x1b[?45h\x1b[3;8r\x1b[1;1H\x08",
             {0, 0}},
            {"BS in pending wrap with reverse wrap keeps it through the clamp",
             "\x1b[?45h" + std::string(20, 'a') + "\x08",
             {0, 19}},
        },
        20, 10);
}

TEST(TerminalCursorCommands, ReverseWrapBackspaceUnwrapsTheContinuationLine) {
    TerminalFixture f(sized(10, 5));
    // Ten letters fill row 0 and two run over, which is what marks row 1 as wrapped.
    f.feed(std::string(12, 'a'));  // row 1 continues row 0
    ASSERT_TRUE(f.t().buffer().lines()[1].isWrapped());
    // The carriage return puts the cursor in column 0 of row 1, the one place from which the
    // backspace crosses to the row above.
    f.feed("\x1b[?45h\r\x08");
    // Crossing the join by backspace also cuts it: row 1 is from then on a line of its own and no
    // longer continues row 0.
    EXPECT_FALSE(f.t().buffer().lines()[1].isWrapped());
    EXPECT_EQ(f.cursor(), std::make_pair(0, 9));
}

TEST(TerminalCursorCommands, SaveAndRestoreCursorPerScreen) {
    TerminalFixture f(sized(20, 10));
    // Saves row 2, column 3, then turns origin mode on and wraparound off and moves away, so the
    // restore has three things to put back. The literal is cut after the escape byte because 7 is
    // a hex digit and would be taken into the escape.
    f.feed(
        "\x1b[3;4H\x1b"
        "7\x1b[?6h\x1b[?7l\x1b[9;9H");
    f.feed(
        "\x1b"
        "8");
    EXPECT_EQ(f.cursor(), std::make_pair(2, 3));
    EXPECT_FALSE(f.t().modes().originMode());
    EXPECT_TRUE(f.t().modes().wraparound());

    // CSI s / CSI u do the same while margin mode is off.
    f.feed("\x1b[5;6H\x1b[s\x1b[H\x1b[u");
    EXPECT_EQ(f.cursor(), std::make_pair(4, 5));

    // With margin mode on, CSI s sets the margins instead.
    f.feed("\x1b[?69h\x1b[3;8s");
    // Columns 3 and 8 are stored zero-based as 2 and 7. Unlike setting a scroll region, this
    // leaves the cursor where it was.
    EXPECT_EQ(f.t().buffer().marginLeft(), 2);
    EXPECT_EQ(f.t().buffer().marginRight(), 7);
    EXPECT_EQ(f.cursor(), std::make_pair(4, 5));
}

TEST(TerminalCursorCommands, ScrollRegionSetterTable) {
    struct Case {
        const char* bytes;
        int top;
        int bottom;
    };
    // Rows are given from 1 and stored from 0, so 3;8 becomes 2 and 7. A missing or zero parameter
    // means the edge of the screen, and the refused region leaves the full range 0-9 of a new
    // terminal.
    const std::vector<Case> cases = {
        {"\x1b[3;8r", 2, 7},  {"\x1b[r", 0, 9}, {"\x1b[3;3r", 0, 9},  // a one-row region is refused
        {"\x1b[3;99r", 2, 9},  // a bottom past the screen means the last row
        {"\x1b[0;0r", 0, 9},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(20, 10));
        // The cursor first moves away from home, since otherwise the check that setting a region
        // homes it would pass without any effect.
        f.feed("\x1b[5;5H").feed(c.bytes);
        EXPECT_EQ(f.t().buffer().scrollTop(), c.top) << c.bytes;
        EXPECT_EQ(f.t().buffer().scrollBottom(), c.bottom) << c.bytes;
        // This holds for the refused one-row region as well: the cursor goes home though the
        // region does not change.
        EXPECT_EQ(f.cursor(), std::make_pair(0, 0)) << c.bytes;
    }
}

TEST(TerminalCursorCommands, CharacterSetDesignationAndShifts) {
    struct Case {
        const char* name;
        std::string bytes;
        // Held as UTF-8: in DEC graphics "q" prints as a horizontal line, e2 94 80, and "x" as a
        // vertical one, e2 94 82.
        std::string screen;
    };
    // Designating a set and invoking it are separate steps. ESC ) 0 puts the graphics in G1, but
    // "q" stays a letter until SO switches to G1, and SI goes back to G0. Designating G0 shows at
    // once because it is the active set.
    const std::vector<Case> cases = {
        {"DEC graphics in G0 maps at once", "\x1b(0qx\x1b(Bq", "\xe2\x94\x80\xe2\x94\x82q"},
        {"designating G1 while G0 is active changes nothing", "\x1b)0q", "q"},
        {"SO invokes G1, SI G0", "\x1b)0q\x0eq\x0fq", "q\xe2\x94\x80q"},
        {"SO with G1 never designated prints bytes unmapped", "\x0eq", "q"},
        {"ESC % G returns to no mapping", "\x1b(0\x1b%Gq", "q"},
        {"an unknown designator changes nothing", "\x1b(0\x1b(zq", "\xe2\x94\x80"},
    };
    for (const Case& c : cases) {
        TerminalFixture f;
        f.feed(c.bytes);
        EXPECT_EQ(f.screen(), c.screen) << c.name;
    }
}

TEST(TerminalCursorCommands, LineRenderModesChangeOnlyTheCursorLine) {
    TerminalFixture f(sized(20, 5));
    f.feed("\x1b[2;1Hab\x1b#6");
    // The reference stays good for the rest of the test because nothing below scrolls, so row 1
    // keeps its line.
    BufferLine& line = f.t().buffer().lines()[1];
    EXPECT_EQ(line.renderMode(), BufferLine::RenderLineMode::doubleWidth);
    // Noted to show that setting a mode the line already has does not count as a change to the
    // line.
    const auto generation = line.generation();
    f.feed("\x1b#6");
    EXPECT_EQ(line.generation(), generation);
    f.feed("\x1b#3");
    EXPECT_EQ(line.renderMode(), BufferLine::RenderLineMode::doubledTop);
    f.feed("\x1b#5");
    EXPECT_EQ(line.renderMode(), BufferLine::RenderLineMode::single);
    EXPECT_EQ(f.t().buffer().lines()[0].renderMode(), BufferLine::RenderLineMode::single);
    // The empty row 0 shows as the leading bar, and the text of row 1 has come through the mode
    // changes intact.
    EXPECT_EQ(f.screen(), "|ab");
}

TEST(TerminalCursorCommands, AlignmentPatternFillsTheScreenAndHomesToTheOrigin) {
    TerminalFixture f(sized(6, 4));
    // The region of rows 2-3 does not limit the pattern, which covers all four rows. With origin
    // mode on, home is the region's first row, so the cursor ends on row 1.
    f.feed("\x1b[2;3r\x1b[?6h\x1b#8");
    EXPECT_EQ(f.screen(), "EEEEEE|EEEEEE|EEEEEE|EEEEEE");
    EXPECT_EQ(f.cursor(), std::make_pair(1, 0));
    // The scroll region is still in force after the pattern.
    EXPECT_EQ(f.t().buffer().scrollTop(), 1);
}

// Motions and edits while a wrap is pending: after a print into the
// last column of the printable area (the right margin, or the screen's last
// column) the cursor waits to wrap, and every command starts from that
// column, never from the one past it. Each case gives xterm's answers (xterm
// 379, 40 columns): the CSI 6 n reply and the top rows, after the command
// or, for cases ending in "Q", after printing one more character.
// CUU and VPA keep a wrap pending and HT, CHT and CBT end it, where xterm
// does the opposite; those cases stop before printing.
struct PendingWrapCase {
    const char* name;
    // These strings use octal escapes, which end after three digits, so "\0336" is ESC followed by
    // "6" and needs no split literal.
    std::string bytes;
    std::string position;  // the CSI 6 n reply without CSI and "R"
    std::string screen;    // rows joined by "|", trailing blanks and rows left out
};

// "abcdefghij" into the last ten columns of row 1.
const std::string kRow = "\033[1;31Habcdefghij";
// Margins at columns 2-5 of "123456789", "abcd" printed up to the right one.
const std::string kMargins = "\033[1;1H123456789\033[?69h\033[2;5s\033[1;2Habcd";
// The same on row 2, the bottom of a two-row scroll region.
const std::string kRegion =
    "\033[1;1H123456789\033[2;1H123456789\033[?69h\033[2;5s\033[1;2r\033[2;2Habcd";
// kRow with margins at columns 2-5: printed right of the right margin.
const std::string kRightOfMargins = "\033[?69h\033[2;5s" + kRow;
// kRow on row 5, below a scroll region of rows 1-3.
const std::string kBelowRegion = "\033[1;3r\033[5;31Habcdefghij";

// The count must not be negative, as the cast would turn it into a huge length. A prefix of 30
// puts the ten letters of kRow in columns 31-40.
std::string blanks(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

// Asks the terminal for its cursor position and strips the reply down to "row;column". A reply of
// any other form comes back in a form no case expects, so the comparison fails and shows what
// arrived.
std::string cursorReport(TerminalFixture& f) {
    // Earlier output may have left replies behind, and the count below must cover this request
    // alone.
    f.host->replies.clear();
    f.feed("\033[6n");
    // More than one reply also ends here, not just none.
    if (f.host->replies.size() != 1) return "no reply";
    const std::string& reply = f.host->replies.front();
    // The length test comes first: it keeps back() off an empty string and the subtraction below
    // from wrapping around.
    if (reply.size() < 3 || reply.rfind("\033[", 0) != 0 || reply.back() != 'R') return reply;
    // Two bytes go in front and one at the end, three in all: the seven bytes of ESC [ 1;40 R
    // become "1;40".
    return reply.substr(2, reply.size() - 3);
}

// The report gives a pending wrap as the last column, the same as a cursor resting there. Many
// cases therefore print a "Q" after the command: it overwrites that column if the wrap was ended
// and goes to the next row if it is still pending.
TEST(PendingWrapMotions, StartFromTheColumnLastPrintedAsXtermDoes) {
    // In kMargins the wrap waits at column 5. CUF cannot pass the margin but ends the wrap, so "Q"
    // replaces "d"; HPR ignores the margin and reaches 6; after CUB "Q" replaces "c" in column 4.
    // Saving and restoring the cursor keeps the wrap, so "Q" goes to the left margin of row 2.
    // With reverse wraparound the first backspace takes back just the wrap and stays on column 40;
    // without it the same key goes to 39.
    const std::vector<PendingWrapCase> cases = {
        {"margins: CUF stays on the right margin", "\033[?69h\033[2;5s\033[1;5HZ\033[C", "1;5",
         "    Z"},
        {"margins: CUF 20 stays on the right margin", "\033[?69h\033[2;5s\033[1;5HZ\033[20C", "1;5",
         "    Z"},
        {"no margins: CUB", "\033[1;40HZ\033[D", "1;39", blanks(39) + "Z"},
        {"no margins: CUB 3", "\033[1;40HZ\033[3D", "1;37", blanks(39) + "Z"},
        {"no margins: CUF", "\033[1;40HZ\033[C", "1;40", blanks(39) + "Z"},
        {"margins: nothing printed outside them",
         "\033[2J\033[?69h\033[2;5s\033[1;1H.........\033[1;5HZ\033[CQ", "1;5", "....Q| ...."},
        {"CUB", kRow + "\033[D", "1;39", blanks(30) + "abcdefghij"},
        {"CUB 3", kRow + "\033[3D", "1;37", blanks(30) + "abcdefghij"},
        {"BS", kRow + "\b", "1;39", blanks(30) + "abcdefghij"},
        {"DECBI", kRow + "\0336", "1;39", blanks(30) + "abcdefghij"},
        {"CUF", kRow + "\033[CQ", "1;40", blanks(30) + "abcdefghiQ"},
        {"HPR", kRow + "\033[aQ", "1;40", blanks(30) + "abcdefghiQ"},
        {"CUD", kRow + "\033[BQ", "2;40", blanks(30) + "abcdefghij|" + blanks(39) + "Q"},
        {"VPR", kRow + "\033[eQ", "2;40", blanks(30) + "abcdefghij|" + blanks(39) + "Q"},
        {"LF", kRow + "\nQ", "2;40", blanks(30) + "abcdefghij|" + blanks(39) + "Q"},
        {"RI", kRow + "\033MQ", "1;40", blanks(39) + "Q|" + blanks(30) + "abcdefghij"},
        {"ICH", kRow + "\033[@", "1;40", blanks(30) + "abcdefghi"},
        {"ICH then print", kRow + "\033[@Q", "1;40", blanks(30) + "abcdefghiQ"},
        {"DCH", kRow + "\033[P", "1;40", blanks(30) + "abcdefghi"},
        {"ECH then print", kRow + "\033[XQ", "1;40", blanks(30) + "abcdefghiQ"},
        {"DECIC", kRow + "\033['}", "1;40", blanks(30) + "abcdefghi"},
        {"DECDC", kRow + "\033['~", "1;40", blanks(30) + "abcdefghi"},
        {"DECFI scrolls", kRow + "\0339", "1;40", blanks(29) + "abcdefghij"},
        {"EL 0 then print", kRow + "\033[KQ", "1;40", blanks(30) + "abcdefghiQ"},
        {"EL 1", kRow + "\033[1K", "1;40", ""},
        {"ED 0", kRow + "\033[J", "1;40", blanks(30) + "abcdefghi"},
        {"DECSC, DECRC keep the wrap", kRow + "\0337\033[H\0338Q", "2;2",
         blanks(30) + "abcdefghij|Q"},
        {"CUU", kRow + "\033[A", "1;40", blanks(30) + "abcdefghij"},
        {"CHT", kRow + "\033[I", "1;40", blanks(30) + "abcdefghij"},
        {"CBT", kRow + "\033[Z", "1;33", blanks(30) + "abcdefghij"},
        {"HT", kRow + "\t", "1;40", blanks(30) + "abcdefghij"},
        {"CR", kRow + "\rQ", "1;2", std::string("Q") + blanks(29) + "abcdefghij"},
        {"margins: CUF", kMargins + "\033[CQ", "1;5", "1abcQ6789"},
        {"margins: CUF 3", kMargins + "\033[3C", "1;5", "1abcd6789"},
        {"margins: CUB", kMargins + "\033[DQ", "1;5", "1abQd6789"},
        {"margins: CUB 3", kMargins + "\033[3D", "1;2", "1abcd6789"},
        {"margins: HPR", kMargins + "\033[a", "1;6", "1abcd6789"},
        {"margins: HPR 3", kMargins + "\033[3a", "1;8", "1abcd6789"},
        {"margins: BS", kMargins + "\bQ", "1;5", "1abQd6789"},
        {"margins: DECBI", kMargins + "\0336", "1;4", "1abcd6789"},
        {"margins: VPR", kMargins + "\033[eQ", "2;5", "1abcd6789|    Q"},
        {"margins: CUD", kMargins + "\033[BQ", "2;5", "1abcd6789|    Q"},
        {"margins: LF", kMargins + "\nQ", "2;5", "1abcd6789|    Q"},
        {"margins: IND", kMargins + "\033DQ", "2;5", "1abcd6789|    Q"},
        {"margins: RI scrolls inside the margins", kMargins + "\033M", "1;5", "1    6789| abcd"},
        {"margins: ICH", kMargins + "\033[@Q", "1;5", "1abcQ6789"},
        {"margins: DCH", kMargins + "\033[P", "1;5", "1abc 6789"},
        {"margins: ECH 2", kMargins + "\033[2XQ", "1;5", "1abcQ 789"},
        {"margins: DECIC", kMargins + "\033['}", "1;5", "1abc 6789"},
        {"margins: DECDC", kMargins + "\033['~", "1;5", "1abc 6789"},
        {"margins: DECFI scrolls", kMargins + "\0339", "1;5", "1bcd 6789"},
        {"margins: EL 0", kMargins + "\033[K", "1;5", "1abc"},
        {"margins: EL 1", kMargins + "\033[1KQ", "1;5", "    Q6789"},
        {"margins: ED 1", kMargins + "\033[1J", "1;5", "     6789"},
        {"margins: DECSC, DECRC keep the wrap", kMargins + "\0337\033[H\0338Q", "2;3",
         "1abcd6789| Q"},
        {"margins: CR", kMargins + "\r", "1;2", "1abcd6789"},
        {"margins: CBT", kMargins + "\033[Z", "1;1", "1abcd6789"},
        {"margins: HT", kMargins + "\t", "1;5", "1abcd6789"},
        {"margins: CUU", kMargins + "\033[A", "1;5", "1abcd6789"},
        {"region bottom: LF scrolls inside the margins", kRegion + "\nQ", "2;5",
         "1abcd6789|1   Q6789"},
        {"region bottom: IND", kRegion + "\033D", "2;5", "1abcd6789|1    6789"},
        {"region bottom: DECDC", kRegion + "\033['~", "2;5", "1234 6789|1abc 6789"},
        {"region bottom: DECFI", kRegion + "\0339", "2;5", "1345 6789|1bcd 6789"},
        // Right of the right margin DCH, IL and DL change nothing, and the
        // wrap stays pending: the next print goes to the left margin of the
        // next row.
        {"right of the margins: wrap", kRightOfMargins + "Q", "2;3", blanks(30) + "abcdefghij| Q"},
        {"right of the margins: DCH", kRightOfMargins + "\033[PQ", "2;3",
         blanks(30) + "abcdefghij| Q"},
        {"right of the margins: DCH 3", kRightOfMargins + "\033[3PQ", "2;3",
         blanks(30) + "abcdefghij| Q"},
        {"right of the margins: IL", kRightOfMargins + "\033[LQ", "2;3",
         blanks(30) + "abcdefghij| Q"},
        {"right of the margins: DL", kRightOfMargins + "\033[MQ", "2;3",
         blanks(30) + "abcdefghij| Q"},
        {"right of the margins: DL 2", kRightOfMargins + "\033[2MQ", "2;3",
         blanks(30) + "abcdefghij| Q"},
        // Below the scroll region IL and DL change nothing either.
        {"below the region: IL", kBelowRegion + "\033[LQ", "6;2",
         "||||" + blanks(30) + "abcdefghij|Q"},
        {"below the region: DL", kBelowRegion + "\033[MQ", "6;2",
         "||||" + blanks(30) + "abcdefghij|Q"},
        {"CBT from a margin on a tab stop",
         std::string("\033[?69h\033[1;9s\033[1;1H12345678Z\033[Z"), "1;1", "12345678Z"},
        {"reverse wraparound: BS takes back only the wrap",
         std::string("\033[?45h\033[2;31Habcdefghij\bQ"), "2;40",
         std::string("|") + blanks(30) + "abcdefghiQ"},
        {"reverse wraparound: two BS", std::string("\033[?45h\033[2;31Habcdefghij\b\b"), "2;39",
         std::string("|") + blanks(30) + "abcdefghij"},
        {"reverse wraparound with margins: BS",
         std::string("\033[?45h\033[?69h\033[2;5s\033[2;2Habcd\b"), "2;5", "| abcd"},
    };
    for (const PendingWrapCase& c : cases) {
        // The strings above are written for 40 columns, where kRow ends exactly on the last one.
        // On a wider screen it would leave no wrap pending.
        TerminalFixture f(sized(40, 24));
        f.feed(c.bytes);
        // The request prints nothing, so taking the position first does not alter the screen
        // compared next.
        EXPECT_EQ(cursorReport(f), c.position) << c.name;
        EXPECT_EQ(f.screen(), c.screen) << c.name;
    }
}

}  // namespace
}  // namespace tervix
