/*
 * Feeds escape sequences into a small terminal and compares the resulting cells, cursor, wrap
 * flags, image slices and scrollback with expectations worked out by hand. The two table tests
 * share one runner that fills a 10 by 5 screen, applies the case's bytes and compares screen and
 * cursor. The later tests look below the visible text: at the background an erased cell takes, at
 * whether a row still counts as a continuation, and at the buffer's counters. Table loops build a
 * fresh fixture per case, so modes, margins and regions set by one case cannot reach the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tervix/core/graphics/terminal_raster_image.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// A 10 x 5 screen whose rows are 0123456789, abcdefghij, ABCDEFGHIJ,
// klmnopqrst, KLMNOPQRST.
std::string filled() {
    // No line break follows the last row, so the screen is full without having scrolled and the
    // cursor is left in pending wrap on the bottom row. The edit cases therefore place the cursor
    // themselves before they edit.
    return "0123456789\r\nabcdefghij\r\nABCDEFGHIJ\r\nklmnopqrst\r\nKLMNOPQRST";
}

struct EditCase {
    const char* name;
    std::string bytes;  // fed after the fill
    // Rows joined by |, with trailing blank cells and trailing empty rows left out: after EL 0 at
    // column 3 the second row reads abc, and a fully erased screen is the empty string. Erased
    // cells with text to their right show as spaces.
    std::string screen;
    // Row first, then column, both from 0, while the sequences count from 1: CSI 2;3 H is expected
    // as {1, 2}.
    std::pair<int, int> cursor;
};

void runEditCases(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        TerminalFixture f(sized(10, 5));
        // The fill has to come first, because cases set margins and regions that would change how
        // it prints.
        f.feed(filled()).feed(c.bytes);
        EXPECT_EQ(f.screen(), c.screen) << c.name;
        EXPECT_EQ(f.cursor(), c.cursor) << c.name;
    }
}

// Insertion pushes cells off at the right margin and deletion opens blanks there. With margins 3;6
// (columns 2 to 5) and the cursor in column 3, ICH 2 turns abcdefghij into abc, two blanks, d,
// then ghij: e and f are lost, and the columns beyond the margin stay put. The erasing commands
// shift nothing and leave the cursor where it was.
TEST(TerminalEraseCommands, CharacterEditsTable) {
    // REP copies the cell left of the cursor. At column 8 of the first row that is 7, so four
    // copies fill columns 8 and 9 and then columns 0 and 1 of the next row, which leaves the
    // cursor at {1, 2}. To get a pending wrap, 10C is stopped at the last column and x is written
    // there; the deletion then acts on column 9.
    runEditCases({
        {"ICH 3",
         "\x1b[2;3H\x1b[3@",
         "0123456789|ab   cdefg|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 2}},
        {"ICH 0 inserts one",
         "\x1b[2;3H\x1b[0@",
         "0123456789|ab cdefghi|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 2}},
        {"ICH within margins",
         "\x1b[?69h\x1b[3;6s\x1b[2;4H\x1b[2@",
         "0123456789|abc  dghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 3}},
        {"ICH outside margins does nothing",
         "\x1b[?69h\x1b[3;6s\x1b[2;8H\x1b[2@",
         "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 7}},
        {"DCH 2",
         "\x1b[2;3H\x1b[2P",
         "0123456789|abefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 2}},
        {"DCH limited to the right margin",
         "\x1b[?69h\x1b[1;6s\x1b[2;3H\x1b[10P",
         "0123456789|ab    ghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 2}},
        {"DCH in pending wrap deletes in the last column, as xterm does",
         "\x1b[2;1H\x1b[10Cx\x1b[P",
         "0123456789|abcdefghi|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 9}},
        {"ECH 3 ignores margins",
         "\x1b[?69h\x1b[1;3s\x1b[2;2H\x1b[3X",
         "0123456789|a   efghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 1}},
        {"ECH past the end stops at the line end",
         "\x1b[2;9H\x1b[5X",
         "0123456789|abcdefgh|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 8}},
        {"EL 0", "\x1b[2;4H\x1b[K", "0123456789|abc|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST", {1, 3}},
        {"EL 1",
         "\x1b[2;4H\x1b[1K",
         "0123456789|    efghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 3}},
        {"EL 2", "\x1b[2;4H\x1b[2K", "0123456789||ABCDEFGHIJ|klmnopqrst|KLMNOPQRST", {1, 3}},
        {"EL 5 changes nothing",
         "\x1b[2;4H\x1b[5K",
         "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 3}},
        {"ED 0", "\x1b[3;3H\x1b[J", "0123456789|abcdefghij|AB", {2, 2}},
        {"ED 1", "\x1b[3;3H\x1b[1J", "||   DEFGHIJ|klmnopqrst|KLMNOPQRST", {2, 2}},
        {"ED 2", "\x1b[3;3H\x1b[2J", "", {2, 2}},
        {"CSI ? J erases like CSI J", "\x1b[3;3H\x1b[?J", "0123456789|abcdefghij|AB", {2, 2}},
        {"REP repeats the cell left of the cursor",
         "\x1b[2;3H\x1b[3b",
         "0123456789|abbbbfghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 5}},
        {"REP at column 0 writes empty cells",
         "\x1b[2;1H\x1b[2b",
         "0123456789|  cdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 2}},
        {"REP wraps like printing",
         "\x1b[1;9H\x1b[4b",
         "0123456777|77cdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 2}},
    });
}

TEST(TerminalEraseCommands, LineEditsTable) {
    // Rows move only between the cursor row and the region's bottom. With margins 3;5 (columns 2
    // to 4), IL in row 1 moves cde to row 2, CDE to row 3 and mno to row 4, where MNO drops out;
    // the other columns stay. DECDC works on the region's rows together, not just on the cursor's:
    // with margins 1;6 and the cursor in column 1, deleting two columns makes abcdefghij into
    // adef, two blanks, ghij.
    runEditCases({
        {"IL 1", "\x1b[2;5H\x1b[L", "0123456789||abcdefghij|ABCDEFGHIJ|klmnopqrst", {1, 4}},
        {"IL 2 within the region",
         "\x1b[2;4r\x1b[2;1H\x1b[2L",
         "0123456789|||abcdefghij|KLMNOPQRST",
         {1, 0}},
        {"IL 99 blanks the region below the cursor",
         "\x1b[2;4r\x1b[3;1H\x1b[99L",
         "0123456789|abcdefghij|||KLMNOPQRST",
         {2, 0}},
        {"IL outside the region does nothing",
         "\x1b[2;4r\x1b[5;1H\x1b[L",
         "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {4, 0}},
        {"IL within margins moves only the margin columns",
         "\x1b[?69h\x1b[3;5s\x1b[2;3H\x1b[L",
         "0123456789|ab   fghij|ABcdeFGHIJ|klCDEpqrst|KLmnoPQRST",
         {1, 2}},
        {"DL 1", "\x1b[2;5H\x1b[M", "0123456789|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST", {1, 4}},
        {"DL 2 within the region",
         "\x1b[2;4r\x1b[2;1H\x1b[2M",
         "0123456789|klmnopqrst|||KLMNOPQRST",
         {1, 0}},
        {"DL outside the region does nothing",
         "\x1b[2;4r\x1b[5;1H\x1b[M",
         "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {4, 0}},
        {"DL in pending wrap ends the wrap",
         "\x1b[2;1H\x1b[10Cx\x1b[M",
         "0123456789|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 9}},
        {"DL within margins moves only the margin columns",
         "\x1b[?69h\x1b[3;5s\x1b[2;3H\x1b[M",
         "0123456789|abCDEfghij|ABmnoFGHIJ|klMNOpqrst|KL   PQRST",
         {1, 2}},
        {"DECDC 2 within the region",
         "\x1b[2;3r\x1b[2;3H\x1b[2'~",
         "0123456789|abefghij|ABEFGHIJ|klmnopqrst|KLMNOPQRST",
         {1, 2}},
        {"DECDC 2 within margins",
         "\x1b[?69h\x1b[1;6s\x1b[2;3r\x1b[2;2H\x1b[2'~",
         "0123456789|adef  ghij|ADEF  GHIJ|klmnopqrst|KLMNOPQRST",
         {1, 1}},
    });
}

TEST(TerminalEraseCommands, ErasedCellsTakeTheRestoredBackground) {
    TerminalFixture f(sized(10, 3));
    // A saved cursor whose attribute has a red background.
    Buffer& b = f.t().buffer();
    // Printed before the red background is restored, so that column 1 can show that text left of
    // the cursor keeps its own background.
    f.feed("abcdef");
    // Set directly in the buffer's saved slot; ESC 8 below makes it the current attribute without
    // any SGR.
    b.savedAttr = Attribute::empty;
    b.savedAttr.bg = Attribute::Color::ansi256(1);
    // The literal is split because a hex escape takes in all hex digits that follow it, and the 8
    // would become part of the escape.
    f.feed(
        "\x1b"
        "8\x1b[1;3H\x1b[K");
    // The arguments are column, then row, the reverse of the fixture's cursor pair. The erase
    // starts at column 2, so column 5 is inside it and column 1 is not.
    const CharData erased = *f.t().getCharData(5, 0);
    EXPECT_EQ(erased.attribute.bg, Attribute::Color::ansi256(1));
    const CharData kept = *f.t().getCharData(1, 0);
    EXPECT_EQ(kept.attribute.bg, Attribute::Color::defaultColor());
}

// Blanks and spaces that erase, column deletion and scrolling leave take
// the current background, whichever form it has, and the default foreground.
TEST(TerminalEraseCommands, FilledCellsTakeTheCurrentBackground) {
    struct Background {
        const char* sgr;
        Attribute::Color color;
    };
    // The fourth entry also sets bold and a red foreground, so the foreground check below would
    // fail if blanks copied the whole attribute and not just its background.
    const Background backgrounds[] = {
        {"\x1b[41m", Attribute::Color::ansi256(1)},
        {"\x1b[48;5;200m", Attribute::Color::ansi256(200)},
        {"\x1b[48;2;1;2;3m", Attribute::Color::trueColor(1, 2, 3)},
        {"\x1b[1;31;48;2;4;5;6m", Attribute::Color::trueColor(4, 5, 6)},
        {"\x1b[49m", Attribute::Color::defaultColor()},
    };
    struct Command {
        const char* name;
        std::string bytes;
        int col;
        int row;
        // 0 stands for an empty cell; column deletion leaves real spaces instead.
        std::int32_t code;
    };
    // Each probe is a cell that the command blanked. DECDC 2 at column 3 leaves spaces in columns
    // 8 and 9. In the twice case the second deletion shifts them to 7 and 8 and adds one at 9, so
    // column 7 checks that a space moved by a later deletion still has its background.
    const Command commands[] = {
        {"EL", "\x1b[1;4H\x1b[K", 6, 0, 0},
        {"ECH", "\x1b[1;2H\x1b[3X", 2, 0, 0},
        {"DECDC", "\x1b[1;4H\x1b[2'~", 9, 0, ' '},
        {"DECDC twice", "\x1b[1;4H\x1b[2'~\x1b[1'~", 7, 1, ' '},
        {"line feed at the bottom", "\x1b[3;1H\n", 4, 2, 0},
    };
    for (const Background& background : backgrounds) {
        for (const Command& command : commands) {
            TerminalFixture f(sized(10, 3));
            f.feed("abcdefghij\r\nabcdefghij\r\nabcdefghij");
            f.feed(background.sgr + command.bytes);
            const CharData cell = *f.t().getCharData(command.col, command.row);
            // Adding 1 skips the escape character, which keeps the failure message readable.
            EXPECT_EQ(cell.code, command.code) << background.sgr + 1 << " " << command.name;
            EXPECT_EQ(cell.attribute.bg, background.color)
                << background.sgr + 1 << " " << command.name;
            EXPECT_EQ(cell.attribute.fg, Attribute::Color::defaultColor())
                << background.sgr + 1 << " " << command.name;
        }
    }
}

TEST(TerminalEraseCommands, EraseWrapFlags) {
    // The flag sits on the continuing row, so erasing the end of row 1 changes row 2's flag. Row
    // 1's own flag falls when ED 1 blanks row 0 above it, or when ED 0 starts in its column 0. EL
    // leaves row 1's flag alone, even when EL 2 empties that row.
    struct Case {
        const char* name;
        std::string bytes;
        bool row1Wrapped;
        bool row2Wrapped;
    };
    // 25 characters on 10 columns: rows 1 and 2 continue the rows above.
    // Erasing a row's end ends its run into the next row.
    const std::vector<Case> cases = {
        {"ED 0 at column 0 unwraps the line", "\x1b[2;1H\x1b[J", false, false},
        {"ED 0 at column 5 keeps it", "\x1b[2;6H\x1b[J", true, false},
        {"ED 1 at the last column unwraps the next row too", "\x1b[2;10H\x1b[1J", false, false},
        {"ED 1 before the last column keeps the next row", "\x1b[2;5H\x1b[1J", false, true},
        {"EL 0 unwraps the next row", "\x1b[2;6H\x1b[K", true, false},
        {"EL 0 after a rewritten last character", "\x1b[2;10Hx\x1b[K", true, false},
        {"EL 2 unwraps the next row", "\x1b[2;3H\x1b[2K", true, false},
        {"EL 1 at the last column unwraps the next row", "\x1b[2;10H\x1b[1K", true, false},
        {"EL 1 before the last column keeps it", "\x1b[2;5H\x1b[1K", true, true},
        {"EL on the last row leaves the others", "\x1b[3;4H\x1b[K", true, true},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(10, 5));
        f.feed(std::string(25, 'x')).feed(c.bytes);
        EXPECT_EQ(f.t().buffer().lines()[1].isWrapped(), c.row1Wrapped) << c.name;
        EXPECT_EQ(f.t().buffer().lines()[2].isWrapped(), c.row2Wrapped) << c.name;
    }
}

// What bash (readline) wrote at Debian's root prompt (tests/fixtures). For
// "echo alpha beta-gamma delta; echo beta-gamma again" at 68 columns the
// command line fills its row exactly: readline wraps onto the next row with a
// space, and at Enter goes back up, erases and rewrites the last character,
// then ends the line. At 40 columns a command line that wrapped was cut back
// by backspaces to one row: readline erased the rows' ends on its way up.
// Either way the output below is a line of its own, as at 78 columns.
TEST(TerminalEraseCommands, OutputBelowAnEditedCommandLineIsNoContinuation) {
    const struct {
        const char* fixture;
        int cols;
        const char* screen;
    } sessions[] = {
        {"bash_alpha_78_columns.bytes", 78,
         "root@host:~/proj# echo alpha beta-gamma delta; echo beta-gamma again|"
         "alpha beta-gamma delta|beta-gamma again|root@host:~/proj#"},
        {"bash_alpha_68_columns.bytes", 68,
         "root@host:~/proj# echo alpha beta-gamma delta; echo beta-gamma again|"
         "alpha beta-gamma delta|beta-gamma again|root@host:~/proj#"},
        {"bash_backspace_40_columns.bytes", 40,
         "root@host:~/proj# echo alpha beta-ga x|alpha beta-ga x|root@host:~/proj#"},
    };
    for (const auto& session : sessions) {
        TerminalFixture f(sized(session.cols, 6));
        f.feed(testing_support::fixtureBytes(session.fixture));
        EXPECT_EQ(f.screen(), session.screen) << session.fixture;
        // Four rows cover the command line, its output and the new prompt. In the 40 column
        // session the fourth is a blank row, which must not be marked either.
        for (int row = 0; row < 4; ++row)
            EXPECT_FALSE(f.t().buffer().lines()[row].isWrapped()) << session.fixture << " " << row;
    }
}

TEST(TerminalEraseCommands, WhichRowsKeepTheirImageSlices) {
    struct Case {
        const char* name;
        std::string bytes;
        // Expected row of each remaining placement, from the top down; the comparison is ordered,
        // so the list of placements must keep that order too.
        std::vector<int> rowsWithSlices;
    };
    // An image of four slices, one per row; the cursor then sits on row 2.
    // Only erasing the whole display (what `clear` sends) drops the slices.
    const std::vector<Case> cases = {
        {"ED 0", "\x1b[3;5H\x1b[J", {0, 1, 2, 3}},
        {"ED 0 at column 0", "\x1b[3;1H\x1b[J", {0, 1, 2, 3}},
        {"ED 1", "\x1b[3;5H\x1b[1J", {0, 1, 2, 3}},
        {"ED 2", "\x1b[3;5H\x1b[2J", {}},
        {"clear", "\x1b[H\x1b[2J", {}},
        {"EL 0", "\x1b[3;5H\x1b[K", {0, 1, 2, 3}},
        {"EL 1", "\x1b[3;5H\x1b[1K", {0, 1, 2, 3}},
        {"EL 2", "\x1b[3;5H\x1b[2K", {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(10, 5));
        // The buffer holds 10 * 80 pixels of 4 bytes each. At 20 pixels to a row, a height of 80
        // gives 80 / 20 = 4 slices, which the size check below confirms before anything is erased.
        auto image = TerminalRasterImage::make(1, 10, 80, std::vector<std::uint8_t>(10 * 80 * 4, 200));
        ASSERT_NE(image, nullptr);
        f.t().insertRasterImage(image, 10, 20, {}, {}, false);
        ASSERT_EQ(f.t().rasterImagePlacements().size(), 4u) << c.name;
        f.feed(c.bytes);
        std::vector<int> rows;
        for (const TerminalRasterPlacement& p : f.t().rasterImagePlacements())
            rows.push_back(p.row);
        EXPECT_EQ(rows, c.rowsWithSlices) << c.name;
        // With one slice to a row, the buffer's count of rows with images must agree with the
        // placements, also after ED 2 has dropped them.
        EXPECT_EQ(f.t().buffer().linesWithImagesCount(), int(c.rowsWithSlices.size())) << c.name;
    }
}

TEST(TerminalEraseCommands, EraseScrollbackKeepsTheScreen) {
    TerminalFixture f(sized(10, 3, 200));
    for (int i = 0; i < 103; ++i)
        f.feed("line" + std::to_string(i) + "\r\n");
    Buffer& b = f.t().buffer();
    // 103 lines and the row below the last line break make 104 rows; less the 3 visible ones, that
    // is 101. The ring has room for 203, so nothing has been trimmed yet.
    ASSERT_EQ(b.yBase(), 101);
    const std::string before = f.screen();
    f.feed("\x1b[3J");
    // Only the 3 visible rows remain in the ring, so base and view both return to 0. The rows that
    // ED 3 removes are not counted as trimmed.
    EXPECT_EQ(b.yBase(), 0);
    EXPECT_EQ(b.yDisp(), 0);
    EXPECT_EQ(b.totalLinesTrimmed(), 0);
    EXPECT_EQ(b.lines().count(), 3);
    EXPECT_EQ(f.screen(), before);

    // The alternate screen has no scrollback to erase.
    f.feed("\x1b[?1049h");
}

}  // namespace
}  // namespace tervix
