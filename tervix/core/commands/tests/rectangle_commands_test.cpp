// The rectangular area commands: the rectangle rule, DECCRA (with
// overlapping areas), DECFRA, DECERA, DECSERA and DECIC.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// Six rows of ten distinct letters.
const std::vector<std::string> kRows = {"abcdefghij", "klmnopqrst", "uvwxyzABCD",
                                        "EFGHIJKLMN", "OPQRSTUVWX", "YZ01234567"};

// Fills a screen of exactly 10 by 6. The line break comes before each row but the first, because
// one after the last row would scroll the screen. The final home leaves the cursor at row 1,
// column 1, where commands that depend on it can start.
std::string filled() {
    std::string bytes = "\x1b[H";
    for (std::size_t i = 0; i < kRows.size(); ++i)
        bytes += (i ? "\r\n" : "") + kRows[i];
    return bytes + "\x1b[H";
}

// Every cell of the screen: '.' for an empty cell, '#' outside ASCII.
std::vector<std::string> grid(Terminal& t) {
    std::vector<std::string> rows;
    Buffer& b = t.buffer();
    for (int r = 0; r < t.rows(); ++r) {
        // Screen rows start at yBase in the line list, so rows that have scrolled off are skipped.
        const BufferLine& line = b.lines()[b.yBase() + r];
        std::string text;
        for (int c = 0; c < t.cols(); ++c) {
            const int code = line[c].code;
            // A written space stays a space, while a cell with code 0 becomes a dot. The tests
            // rely on this to tell blanked cells from empty ones.
            text += code == 0 ? '.' : (code < 0x80 ? static_cast<char>(code) : '#');
        }
        rows.push_back(text);
    }
    return rows;
}

// Row and column count from 0 on the visible screen, unlike the 1-based numbers in the escape
// sequences.
Attribute cellAttribute(Terminal& t, int row, int col) {
    Buffer& b = t.buffer();
    return b.lines()[b.yBase() + row][col].attribute;
}

// Parameters are 1-based in the order top, left, bottom, right; the resulting area is 0-based with
// both corners included. So {2, 3, 4, 5} becomes {1, 2, 3, 4}. A missing bottom or right means the
// screen edge, but an explicit 0 gives no area.
TEST(RectangleCommands, RectangleRule) {
    using R = Terminal::Rectangle;
    struct Case {
        const char* name;
        std::string setup;
        std::vector<int> parameters;
        std::optional<R> area;
    };
    // 10 columns, 6 rows; the setups leave the cursor where they put it.
    const std::vector<Case> cases = {
        {"no parameters: the whole screen", "", {}, R{0, 0, 5, 9}},
        {"zero top and left count as 1", "", {0, 0}, R{0, 0, 5, 9}},
        {"explicit corners", "", {2, 3, 4, 5}, R{1, 2, 3, 4}},
        {"corners beyond the screen are cut", "", {1, 1, 100, 100}, R{0, 0, 5, 9}},
        {"single cell", "", {6, 10, 6, 10}, R{5, 9, 5, 9}},
        {"explicit zero bottom and right: no area", "", {1, 1, 0, 0}, std::nullopt},
        {"bottom above top: no area", "", {2, 2, 1, 1}, std::nullopt},
        {"top below the screen: no area", "", {7, 1}, std::nullopt},
        {"negative values count as absent", "", {-1, -5, -1, -1}, R{0, 0, 5, 9}},
        {"origin mode is relative to the region",
         "\x1b[3;5r\x1b[?6h",
         {1, 1, 1, 10},
         R{2, 0, 2, 9}},
        {"origin mode is not limited by the region",
         "\x1b[3;5r\x1b[?6h",
         {2, 1, 6, 3},
         R{3, 0, 5, 2}},
        {"origin mode shifts by the left margin",
         "\x1b[?69h\x1b[3;8s\x1b[?6h",
         {1, 1, 2, 2},
         R{0, 2, 1, 3}},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(10, 6));
        f.feed(c.setup);
        // With region rows 3 to 5 and origin mode, {2, 1, 6, 3} moves down by two to rows 4 to 8.
        // The bottom is then cut at screen row 6, which is index 5, and so passes the region's own
        // end at index 4.
        EXPECT_EQ(f.t().getRectangleFromRequest(c.parameters), c.area) << c.name;
    }
}

TEST(RectangleCommands, EraseFillAndSelectiveEraseTable) {
    struct Case {
        const char* name;
        std::string bytes;
        // The whole screen is compared, so a command that touches a cell outside its area fails as
        // well.
        std::vector<std::string> screen;
    };
    const std::vector<std::string> untouched = kRows;
    // DECFRA takes the character code first and the area after it, while DECERA and DECSERA take
    // only the area. In the NUL case "0;6;9" fills from row 6, column 9 to the corner with code 0,
    // which the grid shows as two dots, not spaces.
    const std::vector<Case> cases = {
        {"DECERA whole screen", "\x1b[$z", std::vector<std::string>(6, "          ")},
        {"DECERA area",
         "\x1b[2;3;3;5$z",
         {"abcdefghij", "kl   pqrst", "uv   zABCD", "EFGHIJKLMN", "OPQRSTUVWX", "YZ01234567"}},
        {"DECERA with zero bottom and right erases nothing", "\x1b[1;1;0;0$z", untouched},
        {"DECERA with bottom above top erases nothing", "\x1b[2;2;1;1$z", untouched},
        {"DECERA in origin mode",
         "\x1b[5;6r\x1b[?6h\x1b[2;1;2;4$z",
         {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX", "    234567"}},
        {"DECFRA 3x3 with A",
         "\x1b[65;1;1;3;3$x",
         {"AAAdefghij", "AAAnopqrst", "AAAxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX", "YZ01234567"}},
        {"DECFRA with a surrogate fills spaces",
         "\x1b[55296;1;1;2;2$x",
         {"  cdefghij", "  mnopqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX", "YZ01234567"}},
        {"DECFRA with one parameter fills the screen", "\x1b[66$x",
         std::vector<std::string>(6, "BBBBBBBBBB")},
        {"DECFRA accepts NUL",
         "\x1b[0;6;9$x",
         {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX", "YZ012345.."}},
        {"DECSERA",
         "\x1b[5;9${",
         {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUV  ", "YZ012345  "}},
        {"other intermediates change nothing",
         "\x1b[#z\x1b['z\x1b[#x\x1b[65;1;1;2;2#x\x1b[#{\x1b[#}\x1b[1;1;2;2;1;3;3v", untouched},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(10, 6));
        // The letters go in before the case's bytes, so margins and origin mode set by a case
        // cannot disturb the filling.
        f.feed(filled()).feed(c.bytes);
        EXPECT_EQ(grid(f.t()), c.screen) << c.name;
    }
}

TEST(RectangleCommands, ErasedAndFilledCellsTakeTheCurrentAttribute) {
    TerminalFixture f(sized(10, 6));
    // The attribute is set after the letters are written, so the letters keep a different one and
    // the change can be seen.
    f.feed(filled()).feed("\x1b[1;41m");
    const Attribute current = f.t().currentAttribute();
    // DECERA covers row 1, columns 1 and 2; DECFRA writes "X" (88) in the same columns of row 2.
    f.feed("\x1b[1;1;1;2$z\x1b[88;2;1;2;2$x");
    for (int row : {0, 1})
        for (int col : {0, 1})
            EXPECT_EQ(cellAttribute(f.t(), row, col), current) << row << "," << col;
    // Column 3 lies outside the erased area. This also proves that the new attribute differs from
    // the one the letters had.
    EXPECT_NE(cellAttribute(f.t(), 0, 2), current);
}

TEST(RectangleCommands, SelectiveEraseKeepsProtectedCellsAndColours) {
    TerminalFixture f(sized(10, 6));
    // The reset after "abc" makes the current attribute differ from green, so a later green cell
    // must have kept its own colour.
    f.feed("\x1b[42mabc\x1b[0m");
    const Attribute green = cellAttribute(f.t(), 0, 0);
    Buffer& b = f.t().buffer();
    BufferLine& line = b.lines()[b.yBase()];
    // Sets the protected bit straight in the stored cell; the OR leaves the character and colour
    // of "b" in place.
    line.cells()[1] = PackedCell(line.cells()[1].rawValue | PackedCell::protectedMask);

    f.feed("\x1b[1;1;1;3${");
    // "a" and "c" turn into spaces and "b" stays. The seven dots are cells that were never
    // written.
    EXPECT_EQ(grid(f.t())[0], " b .......");
    for (int col : {0, 2})
        EXPECT_EQ(cellAttribute(f.t(), 0, col), green) << col;
    EXPECT_TRUE(line.cells()[1].isProtected());
}

// The parameters are the source's top, left, bottom, right and page, then the destination's top,
// left and page. Overlapping copies must act as if the source were read in full first. Moving
// "abcde" right by two gives "ababcdehij"; a plain left-to-right copy in place would read cells it
// had just written and give "abababahij".
TEST(RectangleCommands, CopyTable) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> screen;
    };
    const std::vector<std::string> untouched = kRows;
    const std::vector<Case> cases = {
        {"rows 1-3 down one row copy the rows as they were",
         "\x1b[1;1;3;10;1;2;1;1$v",
         {"abcdefghij", "abcdefghij", "klmnopqrst", "uvwxyzABCD", "OPQRSTUVWX", "YZ01234567"}},
        {"rows 2-4 up one row",
         "\x1b[2;1;4;10;1;1;1;1$v",
         {"klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN", "EFGHIJKLMN", "OPQRSTUVWX", "YZ01234567"}},
        {"columns 1-5 right by two on the same row",
         "\x1b[1;1;1;5;1;1;3;1$v",
         {"ababcdehij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX", "YZ01234567"}},
        {"columns 3-7 left by two",
         "\x1b[1;3;1;7;1;1;1;1$v",
         {"cdefgfghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX", "YZ01234567"}},
        {"destination near the right edge copies what fits",
         "\x1b[1;1;2;5;1;3;8;1$v",
         {"abcdefghij", "klmnopqrst", "uvwxyzAabc", "EFGHIJKklm", "OPQRSTUVWX", "YZ01234567"}},
        {"rows falling below the screen are dropped",
         "\x1b[1;1;3;2;1;5;1;1$v",
         {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN", "abQRSTUVWX", "kl01234567"}},
        {"zero and absent values take the defaults: whole screen to row 1",
         "\x1b[0;0;0;0;0;0;0;0$v", untouched},
        {"destination page 2 does nothing", "\x1b[1;1;2;2;1;4;4;2$v", untouched},
        {"source page 2 does nothing", "\x1b[1;1;2;2;2;4;4;1$v", untouched},
        {"source rectangle with bottom above top does nothing", "\x1b[3;1;2;2;1;5;5;1$v",
         untouched},
        {"origin mode shifts the source, not the destination",
         "\x1b[4;6r\x1b[?6h\x1b[1;1;1;3;1;1;8;1$v",
         {"abcdefgEFG", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX", "YZ01234567"}},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(10, 6));
        f.feed(filled()).feed(c.bytes);
        // In the right edge case five columns are sent to column 8 of 10, so only three fit and
        // row 3 ends in "abc".
        EXPECT_EQ(grid(f.t()), c.screen) << c.name;
    }
}

TEST(RectangleCommands, CopyMatchesAGridModelForAnyOverlap) {
    // Random source and destination corners (some outside the screen, some
    // absent) on a screen of distinct characters, against a copy made from
    // a snapshot of a plain grid.
    const int cols = 12, rows = 8;
    // The constant seed gives the same 300 rounds on every run, so a failing round can be
    // repeated.
    std::uint32_t state = 12345;
    const auto next = [&](int bound) {
        // Unsigned arithmetic wraps by definition. The result uses the upper half because the low
        // bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<std::uint32_t>(bound));
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> model;
        std::string bytes = "\x1b[H";
        for (int r = 0; r < rows; ++r) {
            // The 96 cells share 90 printable characters, from "!" to "z", so the last six cells
            // repeat the first six.
            std::string row;
            for (int c = 0; c < cols; ++c)
                row += static_cast<char>('!' + (r * cols + c) % 90);
            model.push_back(row);
            bytes += (r ? "\r\n" : "") + row;
        }
        TerminalFixture f(sized(cols, rows));
        f.feed(bytes);

        // 0 stands for an absent value here, as in the command.
        const int st = next(rows + 3), sl = next(cols + 3), sb = next(rows + 3),
                  sr = next(cols + 3), dt = next(rows + 3), dl = next(cols + 3);
        // Both pages stay at 1, since any other page makes the command do nothing. The corners run
        // up to two past the screen, so cutting at the edges is exercised too.
        f.feed("\x1b[" + std::to_string(st) + ";" + std::to_string(sl) + ";" + std::to_string(sb) +
               ";" + std::to_string(sr) + ";1;" + std::to_string(dt) + ";" + std::to_string(dl) +
               ";1$v");

        const int top = std::max(st, 1), left = std::max(sl, 1);
        // An absent bottom or right means the last row or column, and larger values are cut to it.
        const int bottom = std::min(sb == 0 ? rows : sb, rows);
        const int right = std::min(sr == 0 ? cols : sr, cols);
        // An area with crossed corners leaves the model unchanged, and the comparison below then
        // checks that the screen did not change either.
        if (bottom >= top && right >= left) {
            // Reading from this copy makes the result independent of the loop order when the areas
            // overlap.
            const std::vector<std::string> before = model;
            const int t0 = std::min(top, rows) - 1, l0 = std::min(left, cols) - 1;
            // A destination past the screen is pulled back to the last row, not refused: with 8
            // rows, 10 becomes index 7 and just one source row fits.
            const int d0 = std::min(std::max(dt, 1), rows) - 1;
            const int e0 = std::min(std::max(dl, 1), cols) - 1;
            // Rows that would land below the screen are dropped. With t0 = 1, bottom = 4 and d0 =
            // 6, rows 1 and 2 go to 6 and 7, and row 3 would need row 8.
            for (int r = t0; r <= bottom - 1 && d0 + (r - t0) < rows; ++r)
                for (int c = l0; c <= right - 1 && e0 + (c - l0) < cols; ++c)
                    model[d0 + r - t0][e0 + c - l0] = before[r][c];
        }
        ASSERT_EQ(grid(f.t()), model)
            << st << ";" << sl << ";" << sb << ";" << sr << " to " << dt << ";" << dl;
    }
}

TEST(RectangleCommands, CopyCarriesAttributesAndGraphemes) {
    TerminalFixture f(sized(10, 6));
    f.feed("\x1b[31mA\x1b[0m");
    Terminal& t = f.t();
    Buffer& b = t.buffer();
    CharData cluster;
    cluster.setCharacter(U"e\u0301", 1);
    // The cluster of "e" and a combining accent is stored directly in the second cell, next to the
    // red "A".
    b.lines()[b.yBase()].set(1, cluster);

    // Copies columns 1 and 2 of row 1 to row 3, column 5, so "A" lands at index (2, 4) and the
    // cluster at (2, 5).
    f.feed("\x1b[1;1;1;2;1;3;5;1$v");
    EXPECT_EQ(cellAttribute(t, 2, 4), cellAttribute(t, 0, 0));
    // Guards the check above, which would also hold if both cells had the default attribute.
    EXPECT_NE(cellAttribute(t, 2, 4), Attribute());
    // getCharData takes the column before the row, the reverse of cellAttribute.
    EXPECT_EQ(t.getCharData(5, 2)->getText(), "e\xcc\x81");
}

// The four commands all write to rows 2 and 3, which are indices 1 and 2; the copy gets there by
// moving rows 1 and 2 down by one.
TEST(RectangleCommands, CommandsRaiseLineGenerationsAndMarkRowsDirty) {
    for (const std::string bytes :
         {"\x1b[2;1;3;3$z", "\x1b[65;2;1;3;3$x", "\x1b[2;1;3;3${", "\x1b[1;1;2;3;1;2;1;1$v"}) {
        TerminalFixture f(sized(10, 6));
        f.feed(filled());
        Terminal& t = f.t();
        Buffer& b = t.buffer();
        const auto before = b.lines()[b.yBase() + 2].generation();
        // Cleared after the filling, whose own dirty range would otherwise satisfy the checks.
        t.clearUpdateRange();
        f.feed(bytes);
        EXPECT_GT(b.lines()[b.yBase() + 2].generation(), before) << bytes;
        // The bounds let a command mark more rows than it changed, but not fewer.
        EXPECT_LE(t.refreshStart(), 1) << bytes;
        EXPECT_GE(t.refreshEnd(), 2) << bytes;
    }
}

TEST(RectangleCommands, InsertColumnsTable) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> screen;
    };
    const std::vector<std::string> untouched = kRows;
    // The column comes from the cursor, but the rows come from the scroll region: in the first
    // case the cursor is on row 6 while rows 2 to 4 shift. With margins at columns 3 and 7, an
    // insert at column 4 turns "abcdefghij" into "abc defhij": "g" is pushed past the right margin
    // and "hij" does not move.
    const std::vector<Case> cases = {
        {"two columns at column 3 on every line of the region, cursor row aside",
         "\x1b[2;4r\x1b[6;4H\x1b[2'}",
         {"abcdefghij", "klm  nopqr", "uvw  xyzAB", "EFG  HIJKL", "OPQRSTUVWX", "YZ01234567"}},
        {"count beyond the right edge blanks to the edge",
         "\x1b[1;8H\x1b[9'}",
         {"abcdefg   ", "klmnopq   ", "uvwxyzA   ", "EFGHIJK   ", "OPQRSTU   ", "YZ01234   "}},
        {"zero counts as one",
         "\x1b[1;10H\x1b[0'}",
         {"abcdefghi ", "klmnopqrs ", "uvwxyzABC ", "EFGHIJKLM ", "OPQRSTUVW ", "YZ0123456 "}},
        {"within left and right margins",
         "\x1b[?69h\x1b[3;7s\x1b[1;4H\x1b[1'}",
         {"abc defhij", "klm noprst", "uvw xyzBCD", "EFG HIJLMN", "OPQ RSTVWX", "YZ0 123567"}},
        {"cursor left of the left margin does nothing", "\x1b[?69h\x1b[3;7s\x1b[1;1H\x1b[1'}",
         untouched},
        {"cursor right of the right margin does nothing", "\x1b[?69h\x1b[3;7s\x1b[1;9H\x1b[1'}",
         untouched},
        {"pending wrap inserts at the last column, as xterm does",
         "\x1b[1;1Habcdefghij\x1b[1'}",
         {"abcdefghi ", "klmnopqrs ", "uvwxyzABC ", "EFGHIJKLM ", "OPQRSTUVW ", "YZ0123456 "}},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(10, 6));
        f.feed(filled()).feed(c.bytes);
        EXPECT_EQ(grid(f.t()), c.screen) << c.name;
    }
}

TEST(RectangleCommands, InsertColumnsUsesPlainBlanksKeepsTheCursorAndUnwraps) {
    TerminalFixture f(sized(10, 6));
    f.feed("abcdefghijkl");  // wraps onto row 1
    Terminal& t = f.t();
    Buffer& b = t.buffer();
    // The last check means something only if row 1 starts out wrapped.
    ASSERT_TRUE(b.lines()[b.yBase() + 1].isWrapped());
    // Bold and a red background are set first, so blanks that took the current attribute would
    // show it.
    f.feed("\x1b[1;41m\x1b[1;3H\x1b[1'}");
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{0, 2}));
    // Inserted columns get the empty attribute, unlike the cells blanked by DECERA.
    EXPECT_EQ(cellAttribute(t, 0, 2), Attribute::empty);
    EXPECT_EQ(cellAttribute(t, 1, 2), Attribute::empty);
    EXPECT_FALSE(b.lines()[b.yBase() + 1].isWrapped());
}

TEST(RectangleCommands, InsertColumnsBreaksWideCharactersItCuts) {
    // Wide characters at columns 2-3 and 8-9; an insert at column 3 splits
    // the first and pushes the second's trailing half past the edge: no
    // half of either survives.
    TerminalFixture f(sized(10, 6));
    f.feed("abcdefghij\x1b[1;4H");
    Buffer& b = f.t().buffer();
    BufferLine& line = b.lines()[b.yBase()];
    // State 1 makes the leading half, which carries the character, and state 2 the trailing half
    // with code 0.
    const auto wide = [](std::uint8_t state) {
        return PackedCell::make(PackedCell::tagScalar, state == 1 ? 0x4E00 : 0, 0, state, false, 0,
                                0);
    };
    line.cells()[2] = wide(1);
    line.cells()[3] = wide(2);
    line.cells()[8] = wide(1);
    line.cells()[9] = wide(2);

    f.feed("\x1b[1'}");
    for (int c = 0; c < 10; ++c) {
        EXPECT_FALSE(line.cells()[c].isWideLeading()) << c;
        EXPECT_FALSE(line.cells()[c].isWideTrailing()) << c;
    }
    // The blank goes in at index 3. Index 2 loses its trailing half, the cut-off half moves to
    // index 4, "efgh" moves to 5 to 8, and the second character's leading half reaches index 9
    // without its partner. The three lone halves become empty cells, shown as dots, around the one
    // inserted space.
    EXPECT_EQ(grid(f.t())[0], "ab. .efgh.");
}

TEST(RectangleCommands, DiagnosticsOnlyWhenLoggingIsOn) {
    TerminalFixture f(sized(10, 6));
    ::testing::internal::CaptureStdout();
    // Sent while logging is still silent, so these two must add nothing to the captured text.
    f.feed("\x1b['z\x1b[#{");
    f.t().setSilentLog(false);
    f.feed("\x1b['z\x1b[1;2#x\x1b[3#{\x1b[#}");
    // The comparison is exact, so additional output would fail too. The collected 35 is the code
    // of "#", and the last sequence, sent without a parameter, is reported as [0].
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "TODO: Enable Locator Reporting (DECELR)\n"
              "Not implemented CSI x with collect: collect=[35] and pars=[1, 2]\n"
              "CSI # { not implemented - XTPUSHSGR with [3]\n"
              "CSI # } not implemented- XTPOPSGR with [0]\n");
}

}  // namespace
}  // namespace tervix
