// Text printed in batches: what a batch takes, where it stops, and that the
// bytes it stops at print as they would alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"
#include "tervix/core/unicode_scalar.h"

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

// A batch writes runs of one width at a time and ASCII straight from the
// bytes; whatever the buffer does not take (autowrap off, margins) is
// printed scalar by scalar. Fed one sequence at a time, nothing is batched,
// so the two must give the same screen and cursor.
TEST(PrintBatch, PrintsWhatScalarByScalarPrints) {
    const std::vector<std::string> pieces = {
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
    };
    const std::vector<std::pair<const char*, std::string>> modes = {
        {"autowrap on", ""},
        {"autowrap off", "\x1b[?7l"},
        {"margins", "\x1b[?69h\x1b[3;9s\x1b[1;3H"},
        {"margins, autowrap off", "\x1b[?7l\x1b[?69h\x1b[2;6s\x1b[1;2H"},
    };
    std::mt19937 random(7);
    for (const auto& [name, mode] : modes) {
        for (int round = 0; round < 40; ++round) {
            std::vector<std::string> text;
            for (int i = 0; i < 30; ++i)
                text.push_back(pieces[random() % pieces.size()]);
            TerminalFixture whole(sized(11, 4));
            TerminalFixture single(sized(11, 4));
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
            for (int r = 0; r < 4; ++r)
                ASSERT_EQ(whole.cells(r), single.cells(r)) << name << ", round " << round;
            ASSERT_EQ(whole.cursor(), single.cursor()) << name << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace tervix
