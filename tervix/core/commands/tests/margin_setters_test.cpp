/*
 * Checks how CSI r and CSI s turn 1-based parameters into the buffer's 0-based scroll region and
 * side margins on a 20 by 12 screen. Each row of a table gets a fresh terminal, so an earlier case
 * cannot leave margins behind. The cursor is compared too, because setting a region homes it while
 * setting side margins leaves it in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

TEST(MarginSetters, ScrollRegion) {
    struct Case {
        const char* name;
        std::string bytes;
        int top, bottom;  // 0-based
        std::pair<int, int> cursor;
    };
    // Refused regions keep the old limits: after 3;8 the request 5;5 still reads 2 and 7. With
    // origin mode on, home is the region's first row, hence row 3 for 4;9.
    const std::vector<Case> cases = {
        {"region set and cursor homed", "\x1b[5;10H\x1b[3;8r", 2, 7, {0, 0}},
        {"one-row region is refused but homes", "\x1b[3;8r\x1b[5;10H\x1b[5;5r", 2, 7, {0, 0}},
        {"no parameters is the whole screen", "\x1b[3;8r\x1b[r", 0, 11, {0, 0}},
        {"bottom 0 is the last row", "\x1b[4;0r", 3, 11, {0, 0}},
        {"bottom past the screen is the last row", "\x1b[4;99r", 3, 11, {0, 0}},
        {"top below bottom is refused", "\x1b[9;3r", 0, 11, {0, 0}},
        {"origin mode homes to the region", "\x1b[?6h\x1b[4;9r", 3, 8, {3, 0}},
        {"an intermediate makes it another command", "\x1b[3;8r\x1b[5;10H\x1b[2;4$r", 2, 7, {4, 9}},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(20, 12));
        f.feed(c.bytes);
        EXPECT_EQ(f.t().buffer().scrollTop(), c.top) << c.name;
        EXPECT_EQ(f.t().buffer().scrollBottom(), c.bottom) << c.name;
        EXPECT_EQ(f.cursor(), c.cursor) << c.name;
    }
}

TEST(MarginSetters, LeftAndRightMargins) {
    struct Case {
        const char* name;
        std::string bytes;
        int left, right;
    };
    // DECLRMM on; the cursor sits at row 2, column 6 and must not move.
    const std::string on = "\x1b[?69h\x1b[3;7H";
    // A left margin beyond the right one is lowered: 10;5 gives 9 and 4, then 4 and 4. Without
    // DECLRMM the same final byte must leave the margins at 0 and 19.
    const std::vector<Case> cases = {
        {"right 0 is the last column", on + "\x1b[10;0s", 9, 19},
        {"no parameters is the full width", on + "\x1b[4;8s\x1b[;s", 0, 19},
        {"left past right is pulled to it", on + "\x1b[10;5s", 4, 4},
        {"right past the screen is cut", on + "\x1b[2;99s", 1, 19},
        {"without DECLRMM CSI s saves the cursor", "\x1b[3;7H\x1b[4;8s", 0, 19},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(20, 12));
        f.feed(c.bytes);
        EXPECT_EQ(f.t().buffer().marginLeft(), c.left) << c.name;
        EXPECT_EQ(f.t().buffer().marginRight(), c.right) << c.name;
        EXPECT_EQ(f.cursor(), std::make_pair(2, 6)) << c.name;
    }
}

}  // namespace
}  // namespace tervix
