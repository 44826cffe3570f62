// Joins the print path remembers: a cluster printed again, on any line and
// after any other text, must come out exactly as it did the first time, and
// repeating it must not grow the arena's cluster table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

TEST(GraphemeJoinMemo, RepeatedClustersPrintAsTheFirstTime) {
    std::u32string marks(40, U'\u0301');
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"combining marks", utf8(U"Cafe\u0301 Vie\u0323\u0302t a\u0332b\u0332")},
        {"emoji presentation widens", utf8(U"x \u2764\uFE0F y")},
        {"text presentation narrows", utf8(U"x \u231A\uFE0E y")},
        {"skin tone", utf8(U"\U0001F44D\U0001F3FD!")},
        {"ZWJ sequences",
         utf8(U"\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F469\u200D\U0001F4BB")},
        // The third indicator is refused by the pair and starts a cell.
        {"flags", utf8(U"\U0001F1E9\U0001F1EA\U0001F1EF \U0001F1EF\U0001F1F5")},
        {"conjuncts", utf8(U"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F")},
        {"Hangul jamo", utf8(U"\u1100\u1161\u11A8 \u0E01\u0E33")},
        // A cluster at its longest drops the marks that follow.
        {"full cluster", "e" + utf8(marks) + "z"},
        {"a selector after no emoji base is dropped", utf8(U"a\uFE0Fb")},
    };
    for (const Case& c : cases) {
        TerminalFixture once(sized(60, 3));
        once.feed(c.text);
        const std::string expected = once.cells(0);
        const auto clusters = once.t().cellArena()->graphemeCount();

        TerminalFixture again(sized(60, 12));
        again.feed(c.text);
        for (int line = 1; line < 10; ++line) {
            // Other text before it each time, and the previous line's
            // clusters still on the screen.
            const std::string before(static_cast<std::size_t>(line % 3), 'q');
            again.feed("\r\n" + before + c.text);
            std::string shown;
            for (const char q : before)
                shown += std::string(1, q) + "|";
            EXPECT_EQ(again.cells(line), shown + expected) << c.name << ", line " << line;
        }
        EXPECT_EQ(again.cells(0), expected) << c.name;
        EXPECT_EQ(again.t().cellArena()->graphemeCount(), clusters) << c.name;
    }
}

}  // namespace
}  // namespace tervix
