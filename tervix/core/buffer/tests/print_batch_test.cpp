// Text printed in batches: what a batch takes, where it stops, and that the
// bytes it stops at print as they would alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

TEST(PrintBatch, Table) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string row;
        int column;
    };
    const std::string sun = utf8(U"\u65E5");
    const std::string book = utf8(U"\u672C");
    const std::vector<Case> cases = {
        {"two- and three-byte scalars of both widths", sun + "a" + utf8(U"\u00E9") + book + "b",
         sun + "|>|a|" + utf8(U"\u00E9") + "|" + book + "|>|b", 7},
        {"four-byte scalars", utf8(U"x\U0001F600\U00020000y"),
         utf8(U"x|\U0001F600|>|\U00020000|>|y"), 6},
        // ASCII never joins by its properties, not even a Prepend letter.
        {"ASCII after a prepended letter starts a cell of its own", sun + utf8(U"\u0D4E") + "12",
         sun + "|>|" + utf8(U"\u0D4E") + "|1|2", 5},
        {"ASCII after ZWJ starts its own cell", sun + utf8(U"\u200D") + "ab",
         sun + utf8(U"\u200D") + "|>|a|b", 4},
        {"a bad continuation ends the batch", sun + book + "\xe8(" + book,
         sun + "|>|" + book + "|>|" + utf8(U"\u00E8") + "|(|" + book + "|>", 8},
        {"a surrogate in a batch shows its lead byte", sun + "\xed\xa0\x80" + book,
         sun + "|>|" + utf8(U"\u00ED") + "|" + book + "|>", 5},
        {"an overlong sequence in a batch shows its lead byte", sun + "\xe0\x80\xaf" + book,
         sun + "|>|" + utf8(U"\u00E0") + "|" + book + "|>", 5},
        {"beyond U+10FFFF in a batch shows its lead byte", sun + "\xf4\x90\x80\x80" + book,
         sun + "|>|" + utf8(U"\u00F4") + "|" + book + "|>", 5},
        {"a C1 control in a batch is dropped", sun + "\xc2\x85" + book, sun + "|>|" + book + "|>",
         4},
        {"a combining mark ends the batch and joins its last cell", sun + book + utf8(U"e\u0301"),
         sun + "|>|" + book + "|>|e" + utf8(U"\u0301"), 5},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(20, 3));
        f.feed(c.bytes);
        EXPECT_EQ(f.cells(0), c.row) << c.name;
        EXPECT_EQ(f.cursor(), std::make_pair(0, c.column)) << c.name;
    }
}

// Every cell of a row: its text, and the rest of its word (width state,
// attribute, payload) apart from the content, which for a cluster is an id
// that depends on the order clusters were first seen.
std::string rowWords(TerminalFixture& f, int row) {
    Buffer& b = f.t().buffer();
    const BufferLine& line = b.lines()[b.yBase() + row];
    std::string out = f.cells(row) + "\n";
    for (int x = 0; x < line.count(); ++x) {
        const PackedCell cell = line.cells()[x];
        out += std::to_string(cell.rawValue & ~PackedCell::contentMask) + " ";
    }
    return out;
}

const std::vector<std::pair<const char*, std::string>> kPrintModes = {
    {"autowrap on", ""},
    {"autowrap off", "\x1b[?7l"},
    {"margins", "\x1b[?69h\x1b[3;9s\x1b[1;3H"},
    {"margins, autowrap off", "\x1b[?7l\x1b[?69h\x1b[2;6s\x1b[1;2H"},
};

// Feeds random sequences of the pieces whole, and one UTF-8 sequence per
// feed (nothing batched) to a second terminal, in each mode; the two must
// end with the same rows and cursor.
void expectBatchesPrintAsScalars(
    const std::vector<std::string>& pieces, const TerminalOptions& options,
    const std::vector<std::pair<const char*, std::string>>& modes = kPrintModes) {
    std::mt19937 random(7);
    for (const auto& [name, mode] : modes) {
        for (int round = 0; round < 40; ++round) {
            std::vector<std::string> text;
            for (int i = 0; i < 30; ++i)
                text.push_back(pieces[random() % pieces.size()]);
            TerminalFixture whole(options);
            TerminalFixture single(options);
            whole.feed(mode);
            single.feed(mode);
            std::string all;
            for (const std::string& piece : text) {
                all += piece;
                // One sequence per feed: a batch needs two scalars.
                for (std::size_t at = 0; at < piece.size();) {
                    std::size_t length = 1;
                    while (at + length < piece.size() &&
                           (static_cast<unsigned char>(piece[at + length]) & 0xC0) == 0x80)
                        ++length;
                    single.feed(piece.substr(at, length));
                    at += length;
                }
            }
            whole.feed(all);
            for (int r = 0; r < options.rows; ++r)
                ASSERT_EQ(rowWords(whole, r), rowWords(single, r)) << name << ", round " << round;
            ASSERT_EQ(whole.cursor(), single.cursor()) << name << ", round " << round;
        }
    }
}

// A batch writes runs of one width at a time and ASCII straight from the
// bytes; whatever the buffer does not take (autowrap off, margins) is
// printed scalar by scalar. Fed one sequence at a time, nothing is batched,
// so the two must give the same screen and cursor.
TEST(PrintBatch, PrintsWhatScalarByScalarPrints) {
    expectBatchesPrintAsScalars(
        {
            "a",
            "xyz ",
            "long ascii words ",
            utf8(U"\u65E5"),
            utf8(U"\u672C"),
            utf8(U"\u00E9"),
            utf8(U"\u2500"),
            utf8(U"\U0001F600"),
            utf8(U"\uAC00"),
            utf8(U"\uFF01"),
            utf8(U"\u0301"),
            utf8(U"\u2764\uFE0F"),
            "\r\n",
        },
        sized(11, 4));
}

// Wide text is decoded in stretches, two scalars at a time where it can be,
// and taken by code point ranges (ideographs, kana, Hangul syllables) where
// the marks and jamo beside those ranges must still join; stretches longer
// than a batch holds, and rows of odd and even widths, cut them anywhere.
TEST(PrintBatch, PrintsWideStretchesAsScalarByScalar) {
    const std::vector<std::string> pieces = {
        utf8(U"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8"),
        utf8(U"\u4E2D\u6587\u5B57\u7B26\u4E32\u7684\u5BBD\u5EA6\u3002"),
        utf8(U"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8\uB294"),
        utf8(U"\u304B\u3099\u30AB\u309A\u3096\u3097\u309B\u30A0\u30FA\u30FB\u30FC"),
        utf8(U"\uAC00\u1161\uD7A3\u11A8\u1100\uAC00\uD7A4"),
        utf8(U"\u4DFF\u4E00\u9FFF\uA000\u3040\u3041\uFF0C\u3000"),
        utf8(U"\u6F22\u0301\u5B57"),
        "ab",
        "c",
        "\r\n",
    };
    std::string longStretch;
    for (std::uint32_t s = 0x4E00; s < 0x4E00 + 300; ++s)
        longStretch += utf8(std::u32string(1, static_cast<char32_t>(s)));
    std::vector<std::string> withLong = pieces;
    withLong.push_back(longStretch);
    for (const int cols : {13, 14})
        expectBatchesPrintAsScalars(pieces, sized(cols, 4));
    expectBatchesPrintAsScalars(withLong, sized(80, 6));
}

// Once a join has been seen, a batch joins the same scalar to the same cell
// itself where the cell keeps its width; joins that widen or narrow a cell,
// and scalars the batch cannot place, still go scalar by scalar. Either way
// the screen must be what the scalar-by-scalar path makes of it, in every
// colour and with regional indicators of either width.
TEST(PrintBatch, JoinsInABatchAsScalarByScalar) {
    const std::vector<std::string> pieces = {
        "e",
        "a run of ascii longer than a copy",
        " ",
        "\x1b[31m",
        "\x1b[44m",
        "\x1b[m",
        utf8(U"\u65E5\u672C"),
        utf8(U"\uD55C\uAD6D"),
        utf8(U"\uAC00"),
        utf8(U"\u1100"),
        utf8(U"\u1161"),
        utf8(U"\u11A8"),
        utf8(U"\u0301"),
        utf8(U"\u0323\u0302"),
        utf8(U"\u200D"),
        utf8(U"\uFE0F"),
        utf8(U"\uFE0E"),
        utf8(U"\U0001F3FD"),
        utf8(U"\U0001F44D"),
        utf8(U"\U0001F469\u200D\U0001F4BB"),
        utf8(U"\U0001F1E9\U0001F1EA"),
        utf8(U"\U0001F1EF"),
        utf8(U"\u231A\uFE0E"),
        utf8(U"\u2764\uFE0F"),
        utf8(U"\u0915\u094D\u0937"),
        utf8(U"\u0924\u093F"),
        utf8(U"\u0E01\u0E33"),
        "\r\n",
    };
    TerminalOptions narrow = sized(13, 4);
    narrow.regionalIndicatorWidth = RegionalIndicatorWidth::narrow;
    expectBatchesPrintAsScalars(pieces, sized(13, 4));
    expectBatchesPrintAsScalars(pieces, narrow);
}

// With autowrap off a batch that joined scalars into its cells and then
// meets the edge goes on scalar by scalar from the first scalar it did not
// write, not from a position counted in cells.
TEST(PrintBatch, StopsAtTheEdgeAfterJoinedScalars) {
    const std::string acute = utf8(U"e\u0301");
    const std::string sun = utf8(U"\u65E5");
    const std::string book = utf8(U"\u672C");
    TerminalFixture f(sized(6, 3));
    // The first join is the scalar path's, which the batches then reuse.
    f.feed(acute + "\r\n\x1b[?7l");
    // The book does not fit and is dropped; the mark after it joins the
    // last cell written, once and only once.
    f.feed(sun + "a" + acute + acute + book + utf8(U"\u0301"));
    EXPECT_EQ(f.cells(1), sun + "|>|a|" + acute + "|" + acute + utf8(U"\u0301"));
    EXPECT_EQ(f.cursor(), std::make_pair(1, 5));
}

// A feed that starts with ASCII and goes on with a mark: the mark joins the
// last ASCII letter, at the edge too, as it does when fed on its own.
TEST(PrintBatch, AMarkAfterLeadingAsciiJoinsTheLastLetter) {
    const std::string acute = utf8(U"\u0301");
    for (const std::string mode : {"", "\x1b[?7l"}) {
        for (const std::string text : {"Cafe", "abcdef", "abcdefg"}) {
            TerminalFixture whole(sized(6, 3));
            TerminalFixture split(sized(6, 3));
            // The first join teaches the memo, which the batch then uses.
            for (TerminalFixture* f : {&whole, &split})
                f->feed(mode + "e" + acute + "\r\n");
            whole.feed(text + acute + "!");
            split.feed(text).feed(acute).feed("!");
            EXPECT_EQ(whole.screen(), split.screen()) << text << ", mode " << mode.size();
            EXPECT_EQ(rowWords(whole, 1), rowWords(split, 1)) << text << ", mode " << mode.size();
            EXPECT_EQ(whole.cursor(), split.cursor()) << text << ", mode " << mode.size();
        }
    }
    TerminalFixture f(sized(8, 3));
    f.feed("e" + acute + "\r\n" + "Cafe" + acute + "!");
    EXPECT_EQ(f.cells(1), "C|a|f|e" + acute + "|!");
    EXPECT_EQ(f.cursor(), std::make_pair(1, 5));
}

// With autowrap off a wide character that does not fit before the edge is
// dropped; what follows joins what the screen shows, not the dropped
// character, wherever the input was split between feeds.
TEST(PrintBatch, AWideCharacterDroppedAtTheEdgeJoinsNothing) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"a Hangul vowel after a dropped syllable", utf8(U"abcde\uD558\u1161")},
        {"a Hangul vowel after a dropped leading consonant", utf8(U"abcde\u1100\u1161")},
        {"a trailing consonant after a dropped syllable", utf8(U"abcde\uAC00\u11A8z")},
        {"a regional indicator after a dropped one",
         utf8(U"abc\U0001F1E9\U0001F1EA\U0001F1EF\U0001F1F5")},
        {"a batch that ends at the edge", utf8(U"ab\u65E5\u672C\uD55C\u1161\u1161")},
    };
    for (const Case& c : cases) {
        TerminalFixture whole(sized(6, 2));
        whole.feed("\x1b[?7l" + c.bytes);
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            TerminalFixture split(sized(6, 2));
            split.feed("\x1b[?7l" + c.bytes.substr(0, cut)).feed(c.bytes.substr(cut));
            EXPECT_EQ(rowWords(whole, 0), rowWords(split, 0)) << c.name << ", cut at " << cut;
            EXPECT_EQ(whole.cursor(), split.cursor()) << c.name << ", cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace tervix
