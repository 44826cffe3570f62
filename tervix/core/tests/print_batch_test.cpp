// Text printed in batches: what a batch takes, where it stops, and that the
// bytes it stops at print as they would alone.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tervix
