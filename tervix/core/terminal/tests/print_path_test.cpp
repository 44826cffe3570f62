/*
 * Feeds bytes to a terminal and compares the cells and the cursor that result. Decoding may wait
 * for bytes of a later feed; a decoded scalar then joins the character left of the cursor or
 * starts a cell, and wrapping and width changes decide where it lands. Rows are written as cells
 * parted by a bar, with > for the second column of a wide character and no blanks at the end. Each
 * case has a terminal of its own. The last tests look past the text at clusters, hyperlink codes
 * and the redraw range.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "tervix/core/unicode/regional_indicator_width.h"
#include "tervix/core/tests/terminal_fixture.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// One row of the table. The feeds are separate calls, so whatever is unfinished after one must be
// kept for the next. Only the rows listed are compared, and the cursor is compared in every case.
struct PrintCase {
    const char* name;
    std::vector<std::string> feeds;
    std::vector<std::string> rows;  // cells of the first rows
    // The column can equal the width: 10 in a row of ten means that the last column is filled and
    // the wrap is still pending.
    std::pair<int, int> cursor;     // row, column
    int cols = 10;
    RegionalIndicatorWidth regionalIndicators = RegionalIndicatorWidth::wide;
};

TEST(PrintPath, Table) {
    const std::string acute = utf8(U"\u0301");
    const std::string grave = utf8(U"\u0300");
    const auto repeated = [](const std::string& text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += text;
        return out;
    };
    // A heart is one column wide until VS16 follows; the watch below is two columns wide until
    // VS15 follows. The selector comes after the cell has been written, so the terminal must
    // change the width of a character already on the screen.
    const std::string heart = utf8(U"\u2764");
    const std::string vs15 = utf8(U"\uFE0E");
    const std::string vs16 = utf8(U"\uFE0F");
    const std::string watch = utf8(U"\u231A");
    const std::string world = utf8(U"\u4E16");
    const std::string de = utf8(U"\U0001F1E9\U0001F1EA");
    // Fills columns 0 to 8 of ten, so the next character meets the right margin.
    const std::string nine = "123456789";
    const auto narrow = RegionalIndicatorWidth::narrow;
    // Some cases in numbers. After nine, a heart sits in column 9; VS16 makes it need two columns,
    // so it moves to row 1, column 9 is left blank and the cursor ends at (1, 2). Without autowrap
    // it can't move and stays narrow. A heart in column 0 before a wide character in 1 and 2,
    // widened from column 1, takes that column, and the half left in column 2 is blanked. A mark
    // in column 0 has no cell to its left to join, even right after a wrapped line.
    const std::vector<PrintCase> cases = {
        // Combining marks.
        {"mark joins the letter", {"e" + acute}, {"e" + acute}, {0, 1}},
        {"mark at column 0 of an empty line is dropped", {acute + "a"}, {"a"}, {0, 1}},
        {"mark in a later feed joins the letter on the screen",
         {"e", acute},
         {"e" + acute},
         {0, 1}},
        {"mark after the last column (pending wrap) joins it",
         {nine + "e" + acute},
         {"1|2|3|4|5|6|7|8|9|e" + acute},
         {0, 10}},
        {"mark at column 0 after the wrap joins nothing",
         {nine + "ef" + "\r" + acute},
         {"1|2|3|4|5|6|7|8|9|e", "f"},
         {1, 0}},
        {"mark goes into a wide character left of the cursor",
         {"ab" + world + acute},
         {"a|b|" + world + acute + "|>"},
         {0, 4}},
        {"several marks join one letter, alone or after a run",
         {"a" + acute + grave + acute + "b bcd" + grave + acute + "e"},
         {"a" + acute + grave + acute + "|b| |b|c|d" + grave + acute + "|e"},
         {0, 7}},
        {"several marks join a wide character",
         {world + acute + grave + "x"},
         {world + acute + grave + "|>|x"},
         {0, 3}},
        {"a cluster keeps 32 scalars and drops the marks beyond",
         {"a" + repeated(acute, 40) + "b"},
         {"a" + repeated(acute, 31) + "|b"},
         {0, 2}},
        {"a spacing mark in a run of marks still widens the cell",
         {"x" + acute + utf8(U"\u093F") + grave + "y"},
         {"x" + acute + utf8(U"\u093F") + grave + "|>|y"},
         {0, 3}},
        {"zero width space joins nothing and is not shown",
         {"a" + utf8(U"\u200B") + "b"},
         {"a|b"},
         {0, 2}},
        {"a full cluster takes no more marks",
         {"e" +
          [&] {
              std::string marks;
              // 40 marks are more than a cluster holds, whatever part of it the letter takes.
              for (int i = 0; i < 40; ++i)
                  marks += acute;
              return marks;
          }()},
         {"e" +
          [&] {
              std::string marks;
              // Counting starts at 1 because the letter is itself one of the cluster's scalars.
              // The marks beyond the limit are dropped and do not move to another cell.
              for (std::size_t i = 1; i < Terminal::maximumClusterScalars; ++i)
                  marks += acute;
              return marks;
          }()},
         {0, 1}},
        // Variation selectors.
        {"VS16 widens a text-default emoji", {heart + vs16 + "x"}, {heart + vs16 + "|>|x"}, {0, 3}},
        {"VS15 narrows an emoji-default one", {watch + vs15 + "x"}, {watch + vs15 + "|x"}, {0, 2}},
        {"VS16 after a non-emoji is dropped", {"a" + vs16 + "b"}, {"a|b"}, {0, 2}},
        {"VS16 at the right margin moves the emoji to the next line",
         {nine + heart + vs16},
         {"1|2|3|4|5|6|7|8|9", heart + vs16 + "|>"},
         {1, 2}},
        {"VS16 at the right margin with autowrap off stays narrow",
         {"\x1b[?7l" + nine + heart + vs16},
         {"1|2|3|4|5|6|7|8|9|" + heart + vs16},
         {0, 10}},
        {"VS15 at the right margin leaves the last column blank",
         {"12345678" + watch + vs15 + "x"},
         {"1|2|3|4|5|6|7|8|" + watch + vs15 + "|x"},
         {0, 10}},
        {"VS16 in insert mode pushes the rest right",
         {"abc\r\x1b[4h" + heart + vs16},
         {heart + vs16 + "|>|a|b|c"},
         {0, 2}},
        {"widening over a wide character blanks its other half",
         {heart + world + "\x1b[2G" + vs16},
         {heart + vs16 + "|>"},
         {0, 2}},
        // Wide characters at the margin.
        {"wide character at the last column wraps",
         {nine + world},
         {"1|2|3|4|5|6|7|8|9", world + "|>"},
         {1, 2}},
        {"wide character at the last column without autowrap is dropped",
         {"\x1b[?7l" + nine + world},
         {"1|2|3|4|5|6|7|8|9"},
         {0, 9}},
        {"wide characters fill the line in pairs",
         {utf8(U"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9")},
         {utf8(U"\u65E5|>|\u672C|>|\u8A9E|>|\u30C6|>|\u30AD|>"), utf8(U"\u30B9|>")},
         {1, 2}},
        {"batch at the right edge without autowrap writes what fits",
         {"\x1b[?7l" + utf8(U"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8")},
         {utf8(U"\u65E5|>|\u672C|>|\u8A9E|>|\u30C6|>|\u30AD|>")},
         {0, 10}},
        {"insert mode writes wide characters one by one",
         {"abc\r\x1b[4h" + utf8(U"\u65E5\u672C")},
         {utf8(U"\u65E5|>|\u672C|>|a|b|c")},
         {0, 4}},
        // Hangul.
        {"conjoining jamo form one wide syllable",
         {utf8(U"\u1100\u1161\u11A8\u1100")},
         {utf8(U"\u1100\u1161\u11A8|>|\u1100|>")},
         {0, 4}},
        {"a final consonant after a plain letter is not shown",
         {"a" + utf8(U"\u11A8")},
         {"a"},
         {0, 1}},
        // Indic conjuncts.
        {"consonant, virama, consonant: one conjunct cell of two columns",
         {utf8(U"\u0915\u094D\u0937")},
         {utf8(U"\u0915\u094D\u0937|>")},
         {0, 2}},
        {"a spacing vowel sign widens the consonant",
         {utf8(U"\u0915\u093F")},
         {utf8(U"\u0915\u093F|>")},
         {0, 2}},
        {"two consonants without a virama stay apart",
         {utf8(U"\u0915\u0937")},
         {utf8(U"\u0915|\u0937")},
         {0, 2}},
        // Emoji sequences.
        {"ZWJ sequence ends in one wide cell",
         {utf8(U"\U0001F469\u200D\U0001F4BB") + "x"},
         {utf8(U"\U0001F469\u200D\U0001F4BB|>|x")},
         {0, 3}},
        {"batch stops before a ZWJ",
         {utf8(U"\u65E5\u672C\U0001F469\u200D\U0001F4BB")},
         {utf8(U"\u65E5|>|\u672C|>|\U0001F469\u200D\U0001F4BB|>")},
         {0, 6}},
        {"a letter after ZWJ starts a new cell",
         {utf8(U"\U0001F469\u200D") + "a"},
         {utf8(U"\U0001F469\u200D|>|a")},
         {0, 3}},
        {"skin tone joins a modifier base",
         {utf8(U"\U0001F44D\U0001F3FD")},
         {utf8(U"\U0001F44D\U0001F3FD|>")},
         {0, 2}},
        {"skin tone after a letter stands alone",
         {utf8(U"a\U0001F3FD")},
         {utf8(U"a|\U0001F3FD|>")},
         {0, 3}},
        // Regional indicators.
        {"wide regional indicators pair in the first cell", {de + "x"}, {de + "|>|x"}, {0, 3}},
        {"a third regional indicator starts a new pair",
         {de + utf8(U"\U0001F1E9")},
         {de + "|>|" + utf8(U"\U0001F1E9") + "|>"},
         {0, 4}},
        {"narrow regional indicators widen when paired",
         {de + "x"},
         {de + "|>|x"},
         {0, 3},
         10,
         narrow},
        {"a lone narrow regional indicator is one column",
         {utf8(U"\U0001F1E9") + "x"},
         {utf8(U"\U0001F1E9") + "|x"},
         {0, 2},
         10,
         narrow},
        // UTF-8 cut between feeds.
        {"euro sign cut after two bytes waits for the third", {"a\xe2\x82"}, {"a"}, {0, 1}},
        {"euro sign cut after two bytes", {"a\xe2\x82", "\xac"}, {"a|" + utf8(U"\u20AC")}, {0, 2}},
        {"four-byte sequence cut byte by byte",
         {"\xf0", "\x9f", "\x98", "\x80"},
         {utf8(U"\U0001F600|>")},
         {0, 2}},
        {"an escape sequence drops the cut bytes",
         {"\xe2\x82", "\x1b[m", "\xac"},
         {utf8(U"\u00AC")},
         {0, 1}},
        // Invalid bytes show as Latin-1 characters when printable.
        {"a stray byte", {"a\xff"}, {utf8(U"a|\u00FF")}, {0, 2}},
        {"a bad lead byte shows alone and the next character prints",
         {"\xe2(\xa1"},
         {utf8(U"\u00E2|(|\u00A1")},
         {0, 3}},
        {"an overlong sequence shows its lead byte",
         {"\xc0\xaf"
          "b"},
         {utf8(U"\u00C0|\u00AF|b")},
         {0, 3}},
        {"a surrogate shows its lead byte",
         {"\xed\xa0\x80"
          "b"},
         {utf8(U"\u00ED|b")},
         {0, 2}},
        {"beyond U+10FFFF shows the lead byte",
         {"\xf4\x90\x80\x80"
          "b"},
         {utf8(U"\u00F4|b")},
         {0, 2}},
        {"C1 values are not shown",
         {"a\x85\xc2\x85"
          "b"},
         {"a|b"},
         {0, 2}},
        {"a bad continuation after a cut lead", {"\xe2", "(b"}, {utf8(U"\u00E2|(|b")}, {0, 3}},
        // Character sets.
        {"DEC special graphics inside an ASCII run",
         {"a\x1b(0qx\x1b(Bq"},
         {utf8(U"a|\u2500|\u2502|q")},
         {0, 4}},
    };
    for (const PrintCase& c : cases) {
        // Four rows leave room for the cases that wrap, so nothing scrolls away before it is
        // compared.
        TerminalOptions options = sized(c.cols, 4);
        options.regionalIndicatorWidth = c.regionalIndicators;
        TerminalFixture f(options);
        // Each feed is a call of its own and the strings are not joined first; the cases with cut
        // UTF-8 depend on that.
        for (const std::string& bytes : c.feeds)
            f.feed(bytes);
        for (std::size_t row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(f.cells(static_cast<int>(row)), c.rows[row]) << c.name << ", row " << row;
        EXPECT_EQ(f.cursor(), c.cursor) << c.name;
    }
}

// 300 characters of two columns need 600 columns. At 80 to a row that is seven full rows and half
// of an eighth, so the cursor ends at row 7, column 40.
TEST(PrintPath, ThreeHundredWideCharactersFillTheirRows) {
    std::u32string text;
    // The characters are all different, so a lost, doubled or swapped one changes the text.
    for (char32_t i = 0; i < 300; ++i)
        text += static_cast<char32_t>(0x4E00 + i);
    TerminalFixture f(sized(80, 10));
    f.feed(utf8(text));
    std::string shown;
    for (int row = 0; row < 8; ++row) {
        const std::string r = f.t().rowText(row);
        // Dropping blanks byte by byte is correct in UTF-8, because no byte of a longer sequence
        // equals a space.
        for (std::size_t i = 0; i < r.size(); ++i)
            if (r[i] != ' ') shown += r[i];
    }
    EXPECT_EQ(shown, utf8(text));
    EXPECT_EQ(f.cursor(), std::make_pair(7, 40));
}

// Mixed text cut at every byte, and fed byte by byte, prints exactly what
// it prints whole.
TEST(PrintPath, EverySplitPointPrintsTheSame) {
    // 40 marks go past the limit of a cluster, so some of the cuts fall where marks are already
    // being dropped.
    std::u32string manyMarks = U"q";
    for (int i = 0; i < 40; ++i)
        manyMarks += U'\u0301';
    // The cuts are made between bytes, so these texts are also divided inside UTF-8 sequences,
    // inside escape sequences, and between a character and the mark, joiner or selector that
    // follows it. Joining must then work on the cell already on the screen and give the same
    // result as joining within one run.
    const std::string texts[] = {
        utf8(U"caf\u00E9 e\u0301 \u65E5\u672C\u8A9E \u2764\uFE0F \u231A\uFE0E "
             U"\U0001F469\u200D\U0001F4BB \U0001F1E9\U0001F1EA\U0001F1EB "
             U"\u0915\u094D\u0937 \u1100\u1161\u11A8 \U0001F44D\U0001F3FD \u2500\u2502"
             U"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8\u65E5\u672C\u8A9E end") +
            "\xff\xe2(\xa1 \xc3",
        // Runs of marks: after letters alone and in runs, Hebrew points, over
        // a wide character, with a spacing mark, a joiner and a selector
        // among them, and past a full cluster.
        utf8(U"ab\u0301\u0302\u0303c d\u0300e\u0301\u0302 \u05D0\u05B0\u05B1\u05D1\u05B2 "
             U"\u65E5\u0301\u0302 x\u0301\u093F\u0302 r\u0301\u200D\u0302 "
             U"\u2764\u0301\uFE0F\u0302 ") +
            utf8(manyMarks) + "z",
        // A mark right after a cursor move starts a cell of its own, also
        // when its bytes are cut between feeds.
        "ab\x1b[1;2H" + utf8(U"\u0301x\u05C7") + "\x1b[?69h\x1b[3;7s" + utf8(U"\u05C7") + "ll",
    };
    // The cursor is compared too, since a wrong width can leave the same text behind but a
    // different position.
    const auto observe = [](TerminalFixture& f) {
        std::vector<std::string> rows;
        for (int r = 0; r < 6; ++r)
            rows.push_back(f.cells(r));
        return std::make_pair(rows, f.cursor());
    };
    for (const std::string& text : texts) {
        // 17 columns is an odd number, so wide characters alone can't fill a row and one of them
        // meets the margin with a single column left.
        TerminalFixture whole(sized(17, 6));
        whole.feed(text);
        const auto expected = observe(whole);
        // Begins at 1 and stops before the end, so that neither part is empty.
        for (std::size_t split = 1; split < text.size(); ++split) {
            TerminalFixture parts(sized(17, 6));
            parts.feed(text.substr(0, split));
            parts.feed(text.substr(split));
            // Stops at the first bad cut, because the remaining ones would repeat the same failure
            // many times.
            ASSERT_EQ(observe(parts), expected) << "split at " << split;
        }
        // The hardest form of cutting: each sequence longer than one byte has to be kept across
        // several feeds.
        TerminalFixture bytes(sized(17, 6));
        for (const char c : text)
            bytes.feed(std::string(1, c));
        EXPECT_EQ(observe(bytes), expected);
    }
}

// Marks that arrive together make one cluster in the arena, not one for
// every mark on the way.
TEST(PrintPath, MarksArrivingTogetherMakeOneCluster) {
    TerminalFixture f(sized(80, 24));
    std::u32string text;
    // The middle mark differs for each letter, from 0x301 for a to 0x31A for z, so the 26 clusters
    // have nothing in common that could hide an extra one.
    for (char32_t base = 'a'; base <= 'z'; ++base)
        text += std::u32string{base, 0x300, static_cast<char32_t>(0x301 + base - 'a'), 0x340};
    f.feed(utf8(text) + " " + utf8(text));
    // The text is fed twice, and equal clusters are stored once, so there are 26 and not 52.
    // Storing each step on the way, the letter with one mark, then two, then three, would give 78.
    EXPECT_EQ(f.t().cellArena()->graphemeCount(), 26u);
    // The letter takes one byte, its three marks two bytes each and the bar one, which makes 8.
    EXPECT_EQ(f.cells(0).substr(0, 8), utf8(U"a\u0300\u0301\u0340|"));
}

TEST(PrintPath, PrintedCellsCarryTheHyperlink) {
    TerminalFixture f(sized(20, 3));
    // The link is open for a, b, two wide characters, c and the widened heart, which fill columns
    // 0 to 8. It is closed before z, which lands in column 9.
    f.feed("\x1b]8;;http://example.com\x1b\\ab" + utf8(U"\u65E5\u672C") + "c" +
           utf8(U"\u2764\uFE0F") + "\x1b]8;;\x1b\\z");
    const BufferLine& line = f.t().buffer().lines()[0];
    const std::uint16_t code = line.cells()[0].payloadCode();
    EXPECT_NE(code, 0);
    // The second halves of wide characters are included. The one behind the heart in column 8
    // comes into being only when VS16 widens it, and it must carry the code as well.
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(line.cells()[x].payloadCode(), code) << x;
    // A code of 0 marks a cell without a link.
    EXPECT_EQ(line.cells()[9].payloadCode(), 0);
    EXPECT_EQ(f.cells(0), utf8(U"a|b|\u65E5|>|\u672C|>|c|\u2764\uFE0F|>|z"));
}

// A cluster table grown past 65,535 clusters that the screen no longer
// uses is compacted first, so joining goes on as usual.
TEST(PrintPath, FullClusterTableStillJoins) {
    TerminalFixture f(sized(20, 3));
    // Puts one cluster on the screen that has to survive the compaction and then take another
    // mark.
    f.feed("a" + utf8(U"\u0300"));
    CellArena& arena = *f.t().cellArena();
    // Four marks for each base make every pair different: 70,000 turns use 17,500 bases. None of
    // these clusters is on the screen, so all of them can go.
    for (std::uint32_t i = 0; i < 70000; ++i)
        ASSERT_TRUE(arena.intern(std::vector<std::uint32_t>{0x4E00 + i / 4, 0x0300 + i % 4}));
    const auto before = arena.identity();
    // The first mark extends the cell printed before the table was filled; the e and the heart
    // make new clusters after it.
    f.feed(utf8(U"\u0301") + " e" + utf8(U"\u0301") + " " + utf8(U"\u2764\uFE0F") + "x");
    EXPECT_EQ(f.cells(0), utf8(U"a\u0300\u0301| |e\u0301| |\u2764\uFE0F|>|x"));
    // The arena is asked for again and not read through the reference above, because a different
    // identity means that the terminal now uses another table.
    EXPECT_NE(f.t().cellArena()->identity(), before);
    // What is left is the few clusters that printing this row needed; the 70,000 are gone.
    EXPECT_LT(f.t().cellArena()->graphemeCount(), 10u);
}

TEST(PrintPath, JoiningMarksTheRowForRedraw) {
    TerminalFixture f(sized(10, 5));
    // The escape counts rows from 1, so the letter lands in row 2 as counted below.
    f.feed("\x1b[3;1He");
    // Forgets the rows that printing the letter marked. What is marked afterwards comes from the
    // mark alone, which changes a cell without printing a new one.
    f.t().clearUpdateRange();
    f.feed(utf8(U"\u0301"));
    // Start and end are both 2, so the range includes its last row and covers no neighbour.
    EXPECT_EQ(f.t().refreshStart(), 2);
    EXPECT_EQ(f.t().refreshEnd(), 2);
    EXPECT_GT(f.t().buffer().lines()[2].generation(), 0u);
}

}  // namespace
}  // namespace tervix
