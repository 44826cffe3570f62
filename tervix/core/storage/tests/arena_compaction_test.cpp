// A terminal whose cell arena fills (65,535 styles or clusters over its life)
// moves its live cells into a fresh arena instead of printing new text in the
// default style.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/storage/arena_compaction.h"
#include "tervix/core/storage/tests/random_cell_stream.h"
#include "tervix/core/tests/terminal_fixture.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// Spreads the low 24 bits of n over the three channels, lowest byte in red, so each n from 0 to
// 2^24 - 1 has a colour of its own. For n = 70000 (0x11170) that is red 112, green 17, blue 1.
// sgrForeground must split n the same way, since the tests print with that and compare with this.
Attribute::Color colorOf(int n) {
    return Attribute::Color::trueColor(static_cast<std::uint8_t>(n & 0xFF),
                                       static_cast<std::uint8_t>((n >> 8) & 0xFF),
                                       static_cast<std::uint8_t>((n >> 16) & 0xFF));
}

std::string sgrForeground(int n) {
    return "\x1b[38;2;" + std::to_string(n & 0xFF) + ";" + std::to_string((n >> 8) & 0xFF) + ";" +
           std::to_string((n >> 16) & 0xFF) + "m";
}

// The letter repeats every 26 cells, so it shows shifted or lost text, while the colour tells
// whose style a cell took.
char letterOf(int n) {
    return static_cast<char>('A' + n % 26);
}

// Cell n of a stream printed from the top-left corner with autowrap sits on
// absolute line n / cols. Checks every cell of the ring against the stream;
// returns the first mismatch.
std::string checkStream(Terminal& t, int printed) {
    Buffer& b = t.buffer();
    const int cols = t.cols();
    for (int k = 0; k < b.lines().count(); ++k) {
        const long line = b.totalLinesTrimmed() + k;
        for (int c = 0; c < cols; ++c) {
            const long n = line * cols + c;
            // The stream has not reached this cell yet, so everything printed has matched and the
            // empty string reports success.
            if (n >= printed) return {};
            const CharData cell = b.lines()[k][c];
            const int i = static_cast<int>(n);
            if (cell.code != letterOf(i) || !(cell.attribute.fg == colorOf(i))) {
                return "cell " + std::to_string(i) + " at ring line " + std::to_string(k) +
                       " reads " + std::to_string(cell.code) + " in " + cell.attribute.toSgr();
            }
        }
    }
    return {};
}

TEST(ArenaCompactionTest, SeventyThousandTruecolorStylesAllShowTheirOwnColours) {
    // 300 lines of 100 cells: at most 30,000 styles are live at a time.
    TerminalFixture f(sized(100, 10, 290));
    Terminal& t = f.t();
    const auto firstIdentity = t.cellArena()->identity();
    // More than the 65,535 styles one arena takes, so a compaction has to happen on the way; by
    // then old lines have left the ring and their styles can be dropped.
    constexpr int total = 70000;
    std::string chunk;
    for (int n = 0; n < total; ++n) {
        chunk += sgrForeground(n);
        chunk += letterOf(n);
        if ((n + 1) % 1000 == 0) {
            f.feed(chunk);
            chunk.clear();
            if ((n + 1) % 5000 == 0) {
                const std::string mismatch =
                    t.terminalLock().withLock([&] { return checkStream(t, n + 1); });
                ASSERT_EQ(mismatch, "") << "after " << n + 1 << " cells";
            }
        }
    }
    t.terminalLock().withLock([&] {
        EXPECT_NE(t.cellArena()->identity(), firstIdentity);
        // A compaction keeps at most the 30,000 live styles and the default. The cells printed
        // after the first 65,535 add about 4,500 more, which stays well below the limit.
        EXPECT_LT(t.cellArena()->attributeCount(), 40000) << "only live styles are kept";
        // Terminal, buffer and lines must all have changed over together, because a style index
        // means something only in the arena that issued it.
        EXPECT_EQ(t.buffer().cellArena(), t.cellArena());
        EXPECT_EQ(t.buffer().lines()[0].arena(), t.cellArena());
    });
}

// Everything a cell shows, for comparing screens across arenas.
struct CellSeen {
    // These are decoded values, not packed words: a move may renumber styles and clusters, but
    // what they stand for must stay. The payload code can be compared as it is, since payloads
    // live in a process-wide table and not in the arena.
    std::string text;
    Attribute attribute;
    int width = 0;
    std::uint16_t payload = 0;
    bool isProtected = false;
    std::uint8_t semantic = 0;
    bool operator==(const CellSeen&) const = default;
};

// Goes through the whole ring in order, scrollback included. It reads the buffer directly, so
// callers hold the terminal lock.
std::vector<CellSeen> everyCell(Buffer& b) {
    std::vector<CellSeen> seen;
    for (int k = 0; k < b.lines().count(); ++k) {
        const BufferLine& line = b.lines()[k];
        for (int c = 0; c < line.count(); ++c) {
            const CharData cell = line[c];
            seen.push_back({cell.getText(), cell.attribute, cell.width, cell.payload.code,
                            cell.isProtected, cell.semanticContentCode});
        }
    }
    return seen;
}

// Fills the attribute table with styles that no cell keeps, so that the next
// new style finds it full.
void exhaustAttributes(TerminalFixture& f, int start) {
    // Asks for 65,536 different colours, one more than an arena takes. The closing reset leaves
    // the default style in use, so a caller that needs another style afterwards has to set it
    // again.
    std::string sgr;
    for (int n = start; n < start + 0x10000; ++n)
        sgr += sgrForeground(n);
    f.feed(sgr + "\x1b[m");
}

TEST(ArenaCompactionTest, CompactionKeepsEveryCellOfBothScreens) {
    TerminalFixture f(sized(20, 4, 30));
    Terminal& t = f.t();
    // Styles with every kind of colour, clusters, wide characters, blanks
    // coloured by palette and RGB erase, a link, protected cells, a wrapped
    // line, and enough lines to reach the scrollback.
    f.feed(
        "\x1b[1;4;38;5;200;48;2;10;20;30mstyled\x1b[m e\xcc\x81 \xe4\xb8\xad\r\n"
        "\x1b[58;2;1;2;3;4:3munder\x1b[59;24m \x1b[7;9;3mrev\x1b[m\r\n"
        "\x1b[44m\x1b[K\x1b[m\r\n"
        "\x1b[48;2;9;8;7m  \x1b[K\x1b[m\r\n"
        "\x1b]8;;https://example.invalid/x\x1b\\link\x1b]8;;\x1b\\\r\n"
        "\x1b[1\"qkeep\x1b[0\"q\r\n"
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd and a line long enough to wrap\r\n");
    // With these the text takes about 20 rows on a screen of 4 with 30 lines of scrollback, so the
    // styled lines above move into the scrollback and none is trimmed.
    for (int i = 0; i < 12; ++i)
        f.feed("\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n");
    // The alternate screen (47 keeps it while the normal one shows).
    f.feed(
        "\x1b[?47h\x1b[H\x1b[35;48;5;3malt "
        "\xe2\x80\x8b\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7\x1b[?47l");
    // The cursor style and the erase colour in use survive as well.
    f.feed("\x1b[38;2;200;100;50;48;5;22m");

    std::vector<CellSeen> normalBefore;
    std::vector<CellSeen> altBefore;
    // Holding the pointer keeps the old identity allocated, so a new one cannot land on the same
    // address and compare equal.
    std::shared_ptr<const CellArena::Identity> identityBefore;
    t.terminalLock().withLock([&] {
        normalBefore = everyCell(t.normalBuffer());
        altBefore = everyCell(t.altBuffer());
        identityBefore = t.cellArena()->identity();
    });
    // Taken while the old arena is still in place, so that it can be offered the new one below.
    auto snapshot =
        t.terminalLock().withLock([&] { return CellArena::snapshotOf(*t.cellArena()); });

    // From this start every colour has blue 32, which none of the RGB colours printed above has,
    // so the filler shares no style with a cell on either screen.
    exhaustAttributes(f, 0x200000);
    f.feed("\x1b[38;2;200;100;50;48;5;22m");

    t.terminalLock().withLock([&] {
        EXPECT_NE(t.cellArena()->identity(), identityBefore);
        EXPECT_FALSE(snapshot->synchronizeSnapshotPrefix(*t.cellArena()))
            << "a snapshot of the old arena must be copied afresh";
        EXPECT_EQ(everyCell(t.normalBuffer()), normalBefore);
        EXPECT_EQ(everyCell(t.altBuffer()), altBefore);
        EXPECT_EQ(t.altBuffer().cellArena(), t.cellArena());
    });
    // New text and erases use the style and erase colour as set before.
    f.feed("\r\x1b[2Knew\x1b[K");
    t.terminalLock().withLock([&] {
        Buffer& b = t.buffer();
        const BufferLine& line = b.lines()[b.yBase() + b.y()];
        Attribute expected(Attribute::Color::trueColor(200, 100, 50), Attribute::Color::ansi256(22),
                           CharacterStyle::none);
        EXPECT_EQ(line[0].attribute, expected);
        EXPECT_EQ(line[3].attribute.bg, Attribute::Color::ansi256(22));
        EXPECT_EQ(line[19].attribute.bg, Attribute::Color::ansi256(22));
        // Erased cells carry a colour but no text, so the row reads as the three letters alone.
        EXPECT_EQ(t.rowText(b.y()), "new");
    });
}

TEST(ArenaCompactionTest, ScreenFullOfStylesKeepsThemAndFallsBackOnlyForTheOverflow) {
    // 72,000 cells, all live: more styles than an arena holds. Cells beyond
    // capacity show the default style; none may show another cell's colour.
    TerminalFixture f(sized(300, 240, 0));
    Terminal& t = f.t();
    constexpr int total = 300 * 240;
    std::string chunk;
    for (int n = 0; n < total; ++n) {
        // The colour runs one ahead of the cell number, so the check below has to compare cell n
        // with colour n + 1.
        chunk += sgrForeground(n + 1);
        chunk += letterOf(n);
        if ((n + 1) % 4000 == 0 || n + 1 == total) {
            f.feed(chunk);
            chunk.clear();
        }
    }
    int own = 0;
    t.terminalLock().withLock([&] {
        Buffer& b = t.buffer();
        for (int n = 0; n < total; ++n) {
            // The stream ends exactly in the bottom-right cell, so nothing has scrolled and row n
            // / 300 is still the row the cell was printed on.
            const CharData cell = b.lines()[n / 300][n % 300];
            ASSERT_EQ(cell.code, letterOf(n)) << n;
            if (cell.attribute.fg == colorOf(n + 1)) {
                ++own;
            } else {
                ASSERT_EQ(cell.attribute, Attribute()) << "cell " << n << " took a wrong style";
            }
        }
    });
    // The default style has an index of its own, which leaves 65,535 for other styles. Of the
    // 72,000 cells the remaining 6,465 must therefore have fallen back to the default.
    EXPECT_EQ(own, 0xFFFF);
}

// U+0300 ... U+036F, two at a time, after one of 26 letters: more distinct
// clusters than an arena holds.
std::string clusterOf(int n) {
    // The letter changes fastest, then the first mark, then the second. For n = 70000 that gives
    // 'i' (70000 % 26 = 8) and marks = 2692, hence U+0304 and U+0318. Texts stay distinct up to 26
    // * 112 * 112 = 326,144.
    std::string text(1, static_cast<char>('a' + n % 26));
    const int marks = n / 26;
    appendUtf8(text, 0x300 + marks % 112);
    appendUtf8(text, 0x300 + marks / 112);
    return text;
}

TEST(ArenaCompactionTest, ClustersKeepAllTheirScalarsAfterTheTableFills) {
    // 1,000 cells, each chunk rewriting all of them with new clusters.
    TerminalFixture f(sized(100, 10, 0));
    Terminal& t = f.t();
    const auto firstIdentity = t.cellArena()->identity();
    constexpr int total = 70000;
    for (int base = 0; base < total; base += 1000) {
        // Homing the cursor makes each chunk overwrite the same 1,000 cells, so the clusters of
        // the chunk before are no longer live and a compaction can drop them.
        std::string chunk = "\x1b[H";
        for (int n = base; n < base + 1000; ++n)
            chunk += clusterOf(n);
        f.feed(chunk);
        const std::string mismatch = t.terminalLock().withLock([&]() -> std::string {
            Buffer& b = t.buffer();
            for (int k = 0; k < 1000; ++k) {
                const std::string text = b.lines()[k / 100][k % 100].getText();
                if (text != clusterOf(base + k)) return "cluster " + std::to_string(base + k);
            }
            return {};
        });
        ASSERT_EQ(mismatch, "");
    }
    EXPECT_NE(t.cellArena()->identity(), firstIdentity);
}

TEST(ArenaCompactionTest, MoreThan65535LiveClustersKeepEveryMark) {
    // 72,000 cells, every one a cluster of its own, all on the screen.
    TerminalFixture f(sized(300, 240, 0));
    Terminal& t = f.t();
    constexpr int total = 300 * 240;
    for (int base = 0; base < total; base += 3000) {
        std::string chunk;
        for (int n = base; n < base + 3000; ++n)
            chunk += clusterOf(n);
        f.feed(chunk);
    }
    const std::string mismatch = t.terminalLock().withLock([&]() -> std::string {
        Buffer& b = t.buffer();
        for (int n = 0; n < total; ++n) {
            // Clusters have no fallback as styles do: although dropping dead entries cannot make
            // room here, each cell must still return its letter and both marks.
            if (b.lines()[n / 300][n % 300].getText() != clusterOf(n))
                return "cluster " + std::to_string(n);
        }
        return {};
    });
    EXPECT_EQ(mismatch, "");
}

// Compares every line of the ring that the stream printed with what the
// reference kept for it; the first mismatch.
std::string compareWithReference(Terminal& t,
                                 const std::vector<std::vector<testing_support::StreamCell>>& lines) {
    Buffer& b = t.buffer();
    for (int k = 0; k < b.lines().count(); ++k) {
        const long line = b.totalLinesTrimmed() + k;
        if (line >= static_cast<long>(lines.size())) break;
        const auto& expected = lines[static_cast<std::size_t>(line)];
        for (int c = 0; c < t.cols(); ++c) {
            const CharData cell = b.lines()[k][c];
            const bool written = c < static_cast<int>(expected.size());
            // A cell that was never written reads as one NUL character, not as an empty string,
            // and must have the default attribute.
            const std::string text = written ? utf8(expected[c].scalars) : std::string(1, '\0');
            const bool sameAttribute =
                written ? cell.attribute == expected[c].attribute : cell.attribute == Attribute();
            if (cell.getText() != text || !sameAttribute) {
                return "line " + std::to_string(line) + " column " + std::to_string(c) +
                       " reads \"" + cell.getText() + "\" in " + cell.attribute.toSgr();
            }
        }
    }
    return {};
}

TEST(ArenaCompactionTest, RandomColoursAndClustersMatchAReferenceAcrossCompactions) {
    for (const bool clusters : {false, true}) {
        SCOPED_TRACE(clusters ? "clusters in their own colours" : "colours");
        TerminalFixture f(sized(80, 24, 200));
        Terminal& t = f.t();
        testing_support::RandomCellStream stream(7, clusters);
        std::vector<std::vector<testing_support::StreamCell>> reference;
        const CellArena* arena = t.cellArena().get();
        int compactions = 0;
        std::string bytes;
        // 180,000 cells pass through a ring of 224 lines, so at most 13,440 printed cells are live
        // at once and each compaction has much to drop.
        for (int line = 0; line < 3000; ++line) {
            auto& cells = reference.emplace_back();
            for (int i = 0; i < 60; ++i)
                cells.push_back(stream.next(bytes));
            // The reset comes before the line end so that the last cell's colours cannot reach the
            // blank cells, which the comparison expects in the default style.
            bytes += "\x1b[0m\r\n";
            if ((line + 1) % 100 != 0) continue;
            f.feed(bytes);
            bytes.clear();
            const std::string mismatch =
                t.terminalLock().withLock([&] { return compareWithReference(t, reference); });
            ASSERT_EQ(mismatch, "") << "after " << line + 1 << " lines";
            const CellArena* now = t.cellArena().get();
            // This sees at most one change per batch of 100 lines, so the count is a lower bound.
            if (now != arena) ++compactions;
            arena = now;
        }
        EXPECT_GE(compactions, 2);
    }
}

TEST(ArenaCompactionTest, TranslationOfWordsTheSourceNeverMade) {
    CellArena source(CellArena::defaultCapacity, CellArena::defaultCapacity);
    const auto red = source.intern(Attribute(
        Attribute::Color::ansi256(1), Attribute::Color::defaultColor(), CharacterStyle::bold));
    ASSERT_TRUE(red);
    // One compaction serves all the cases in order, so an index given out in one case is still
    // valid in the next.
    ArenaCompaction compaction(source);
    struct Case {
        const char* name;
        PackedCell from;
        PackedCell to;
    };
    // The source holds only the default and the red style, so index 500 and cluster 77 were never
    // issued. Apart from style and character, each word must come through unchanged: width,
    // protection and the last two fields.
    const Case cases[] = {
        {"background-only blanks carry their colour",
         PackedCell::make(PackedCell::tagRgbBlank, 0x030201, 0, 0, true, 9, 6),
         PackedCell::make(PackedCell::tagRgbBlank, 0x030201, 0, 0, true, 9, 6)},
        {"an index never handed out reads as the default",
         PackedCell::make(PackedCell::tagScalar, 'x', 500, 1, false, 3, 5),
         PackedCell::make(PackedCell::tagScalar, 'x', 0, 1, false, 3, 5)},
        {"a cluster id never handed out reads as no character",
         PackedCell::make(PackedCell::tagGrapheme, 77, *red, 0, false, 4, 0),
         PackedCell::make(PackedCell::tagScalar, 0, 1, 0, false, 4, 0)},
        {"a live style gets the target's first index",
         PackedCell::make(PackedCell::tagScalar, 'y', *red, 2, true, 0, 1),
         PackedCell::make(PackedCell::tagScalar, 'y', 1, 2, true, 0, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compaction.translate(c.from), c.to) << c.name;
    // The default and the red style: red is translated in two cases but stored once, and the
    // unknown index 500 adds nothing.
    EXPECT_EQ(compaction.target()->attributeCount(), 2);
}

}  // namespace
}  // namespace tervix
