// Where text lands in the situations real programs hit and screens went
// wrong in: DEL echoed among text, marks placed with cursor moves, a
// restore with nothing saved, and wrapping or indexing below the scroll
// region.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// Feeds byte strings to small terminals and compares the cells, screen text and cursor that
// result. The table tests share one checker, which builds a fresh terminal for a case so that no
// state passes between cases; the others build their own terminals around a common prefix or use
// one terminal as the reference for another. Expected cursors count from 0, while the escape
// sequences count rows and columns from 1.
struct PlacementCase {
    const char* name;
    std::vector<std::string> feeds;
    std::vector<std::string> rows;  // cells of the first rows
    std::pair<int, int> cursor;     // row, column
};

// The feeds go in one at a time, so where a case cuts its bytes is part of what it tests. Only the
// rows a case lists are compared.
void checkPlacement(const PlacementCase& c, int cols = 10, int rows = 5) {
    SCOPED_TRACE(c.name);
    TerminalFixture f(sized(cols, rows));
    for (const std::string& bytes : c.feeds)
        f.feed(bytes);
    for (std::size_t r = 0; r < c.rows.size(); ++r)
        EXPECT_EQ(f.cells(static_cast<int>(r)), c.rows[r]) << "row " << r;
    EXPECT_EQ(f.cursor(), c.cursor);
}

TEST(TextPlacement, DeleteAmongTextIsIgnored) {
    const std::string eAcute = utf8(U"\u00E9");
    const std::string world = utf8(U"\u4E16");
    // A literal is split after \x7f where the next character is a hex digit, since C++ would
    // otherwise read it into the escape. The wrapping case prints 12 + 24 = 36 characters: three
    // rows of 10 fill up and 6 are left, so the cursor ends at {3, 6}. A row filled exactly leaves
    // the cursor at column 10, one past the last cell.
    const std::vector<PlacementCase> cases = {
        {"short run",
         {"ab\x7f"
          "cd"},
         {"a|b|c|d"},
         {0, 4}},
        {"run of eight to sixteen", {"abcdefg\x7fhij"}, {"a|b|c|d|e|f|g|h|i|j"}, {0, 10}},
        {"run of four to seven",
         {"ab\x7f"
          "c"},
         {"a|b|c"},
         {0, 3}},
        {"alone", {"a", "\x7f", "b"}, {"a|b"}, {0, 2}},
        {"at the end of a run", {"abc\x7f"}, {"a|b|c"}, {0, 3}},
        {"in a long run that wraps",
         {"0123456789ab\x7f"
          "cdefghijklmnopqrstuvwxyz"},
         {"0|1|2|3|4|5|6|7|8|9", "a|b|c|d|e|f|g|h|i|j", "k|l|m|n|o|p|q|r|s|t", "u|v|w|x|y|z"},
         {3, 6}},
        {"never repeated by REP", {"a\x7f\x1b[2b"}, {"a|a|a"}, {0, 3}},
        {"REP after a DEL alone repeats the text before it",
         {"ab", "\x7f", "\x1b[b"},
         {"a|b|b"},
         {0, 3}},
        {"insert mode",
         {"xy\r\x1b[4hab\x7f"
          "cd"},
         {"a|b|c|d|x|y"},
         {0, 4}},
        {"after non-ASCII text",
         {eAcute + "\x7f"
                   "a"},
         {eAcute + "|a"},
         {0, 2}},
        {"after wide text", {world + "\x7f" + world}, {world + "|>|" + world + "|>"}, {0, 4}},
    };
    for (const auto& c : cases)
        checkPlacement(c, 10);
}

TEST(TextPlacement, MarksPlacedWithACursorMoveStartTheirOwnCell) {
    const std::string acute = utf8(U"\u0301");
    const std::string thumbsUp = utf8(U"\U0001F44D");
    const std::string skinTone = utf8(U"\U0001F3FD");
    // What counts is whether the cursor was moved since the last print, not where it stands: ESC
    // [D then ESC [C returns to column 2, yet the mark gets its own cell. A feed boundary or a
    // colour change moves nothing, so the mark joins. ESC [1;3H is column 2 from 0, just right of
    // the two-column emoji.
    const std::vector<PlacementCase> cases = {
        {"modifier after CUP to beside an emoji",
         {"XXXXXX\r" + thumbsUp + "\x1b[1;3H" + skinTone},
         {thumbsUp + "|>|" + skinTone + "|>|X|X"},
         {0, 4}},
        {"modifier in the same feed as the emoji joins it",
         {"XXXXXX\r" + thumbsUp + skinTone},
         {thumbsUp + skinTone + "|>|X|X|X|X"},
         {0, 2}},
        {"modifier in a later feed still joins the emoji",
         {thumbsUp, skinTone},
         {thumbsUp + skinTone + "|>"},
         {0, 2}},
        {"mark after CUP to beside a letter",
         {"XXXXXX\re\x1b[1;2H" + acute},
         {"e|" + acute + "|X|X|X|X"},
         {0, 2}},
        {"mark after moving away and back", {"ab\x1b[D\x1b[C" + acute}, {"a|b|" + acute}, {0, 3}},
        {"mark after a backspace", {"ab\b" + acute}, {"a|" + acute}, {0, 2}},
        {"mark after a print cut across feeds joins", {"e", acute}, {"e" + acute}, {0, 1}},
        {"mark after a colour change still joins", {"e\x1b[31m", acute}, {"e" + acute}, {0, 1}},
        {"second mark joins the mark placed alone",
         {"ab\x1b[D" + acute + utf8(U"\u0323")},
         {"a|" + acute + utf8(U"\u0323")},
         {0, 2}},
        {"mark at column 0 after a move is still dropped", {"ab\r" + acute}, {"a|b"}, {0, 0}},
    };
    for (const auto& c : cases)
        checkPlacement(c, 10);
}

TEST(TextPlacement, RestoreWithNothingSavedKeepsAutowrap) {
    for (const char* restore : {"\x1b"
                                "8",
                                "\x1b[u", "\x1b[?1048l"}) {
        // The second prefix turns autowrap off, saves that with ESC 7 and then soft-resets, so a
        // restore that still found the old save would bring the off state back.
        for (const char* before : {"",
                                   "\x1b[?7l\x1b"
                                   "7\x1b[!p"}) {
            SCOPED_TRACE(std::string(restore + 1) + (*before ? " after a soft reset" : ""));
            TerminalFixture f(sized(10, 3));
            // Twelve characters on ten columns reveal the mode: only with autowrap on does AB
            // reach row 1.
            f.feed(std::string(before) + restore + "0123456789AB");
            EXPECT_EQ(f.screen(), "0123456789|AB");
            EXPECT_EQ(f.cursor(), std::make_pair(1, 2));
        }
    }
}

TEST(TextPlacement, BelowTheScrollRegionLinesMoveDownWithoutScrolling) {
    // Region rows 1-3 of 6; rows 5 and 6 lie below it.
    const std::string setup = "\x1b[1;3r\x1b[1;1Htop\x1b[2;1Hmid\x1b[3;1Hbot";
    struct Case {
        const char* name;
        std::string bytes;
        std::string screen;
        std::pair<int, int> cursor;
    };
    // In screen() the bar separates rows, and blank rows at the end are left out. On the last row
    // the wrap can neither go down nor scroll, so AB returns to column 0 of the same row and
    // overwrites 01, giving AB23456789.
    const std::vector<Case> cases = {
        {"wrap from row 5", "\x1b[5;1H0123456789AB", "top|mid|bot||0123456789|AB", {5, 2}},
        {"wrap on the last row stays on it",
         "\x1b[6;1H0123456789AB",
         "top|mid|bot|||AB23456789",
         {5, 2}},
        {"wrap from row 4", "\x1b[4;1H0123456789AB", "top|mid|bot|0123456789|AB", {4, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalFixture f(sized(10, 6));
        f.feed(setup + c.bytes);
        EXPECT_EQ(f.screen(), c.screen);
        EXPECT_EQ(f.cursor(), c.cursor);
    }
}

TEST(TextPlacement, IndexAndNextLineBelowTheRegionMatchLineFeed) {
    const std::string setup = "\x1b[1;3r\x1b[1;1Htop\x1b[2;1Hmid\x1b[3;1Hbot";
    for (const int row : {4, 5, 6}) {
        const std::string at = "\x1b[" + std::to_string(row) + ";4Hx";
        TerminalFixture lineFeed(sized(10, 6));
        lineFeed.feed(setup + at + "\n");
        const auto [lfRow, lfCol] = lineFeed.cursor();
        // Nothing above the cursor moved, and the cursor went down a row
        // unless it was on the last one.
        EXPECT_EQ(lineFeed.screen().substr(0, 11), "top|mid|bot");
        // row counts from 1 and lfRow from 0, so one row down from row has index row: 4 gives 4, 5
        // gives 5, and 6 is held at 5.
        EXPECT_EQ(lfRow, std::min(row, 5));
        for (const char* control : {"\x1b"
                                    "D",
                                    "\x1b"
                                    "E"}) {
            SCOPED_TRACE(std::string(control + 1) + " from row " + std::to_string(row));
            TerminalFixture f(sized(10, 6));
            f.feed(setup + at + control);
            EXPECT_EQ(f.screen(), lineFeed.screen());
            // ESC E also returns to column 0, while ESC D must keep whatever column the line feed
            // left.
            const int col = control[1] == 'E' ? 0 : lfCol;
            EXPECT_EQ(f.cursor(), std::make_pair(lfRow, col));
        }
    }
}

}  // namespace
}  // namespace tervix
