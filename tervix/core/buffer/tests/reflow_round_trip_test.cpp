// Reflow on random wrapped text with wide characters: resizing to other
// widths and back gives back the logical lines, and every resize leaves the
// buffer consistent.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tervix/core/tests/reflow_invariants.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::logicalLines;
using testing_support::resizeInvariantViolation;
using testing_support::ringRows;
using testing_support::sized;
using testing_support::TerminalFixture;
using testing_support::withoutEmpty;

// Letters and a wide character, no spaces (trailing blanks are trimmed when
// rows are joined).
std::string randomText(std::mt19937& rng, int maxCells) {
    std::uniform_int_distribution<int> length(0, maxCells);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> letter(0, 25);
    std::string out;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
        if (kind(rng) == 0) {
            out += "\xe3\x81\x82";  // HIRAGANA LETTER A, two columns
        } else {
            out += static_cast<char>('a' + letter(rng));
        }
    }
    return out;
}

struct Scenario {
    int cols;
    int rows;
    std::vector<std::pair<int, int>> sizes;  // visited in order, then back
};

class ReflowRoundTrip : public ::testing::TestWithParam<Scenario> {};

TEST_P(ReflowRoundTrip, LogicalLinesSurviveEveryResize) {
    const Scenario scenario = GetParam();
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        TerminalFixture f(sized(scenario.cols, scenario.rows, 1000));
        const int lineCount = std::uniform_int_distribution<int>(1, 30)(rng);
        std::string bytes;
        for (int i = 0; i < lineCount; ++i) {
            bytes += randomText(rng, 3 * scenario.cols) + "\r\n";
            if (i == lineCount / 2)
                bytes +=
                    "\x1b"
                    "7";  // DECSC somewhere in the middle
        }
        f.feed(bytes);
        Buffer& b = f.t().buffer();
        const auto expected = withoutEmpty(logicalLines(b));

        std::vector<std::pair<int, int>> path = scenario.sizes;
        path.emplace_back(scenario.cols, scenario.rows);
        for (const auto& [cols, rows] : path) {
            f.t().resize(cols, rows);
            SCOPED_TRACE("seed " + std::to_string(seed) + " at " + std::to_string(cols) + "x" +
                         std::to_string(rows));
            ASSERT_EQ(resizeInvariantViolation(b), "");
            ASSERT_EQ(withoutEmpty(logicalLines(b)), expected);
        }
        // The cursor stayed on the empty line after the last text.
        EXPECT_EQ(b.x(), 0);
        EXPECT_EQ(b.lines()[b.yBase() + b.y()].getTrimmedLength(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReflowRoundTrip,
    ::testing::Values(Scenario{20, 8, {{7, 8}}},                        // narrow, then widen
                      Scenario{7, 8, {{23, 8}}},                        // widen, then narrow
                      Scenario{13, 6, {{5, 6}, {31, 6}, {2, 6}}},       // down to the minimum width
                      Scenario{16, 10, {{9, 4}, {25, 14}, {11, 3}}}));  // heights change too

// Printing after a reflow continues the cursor's line where it was.
TEST(ReflowRoundTrip, TextPrintedAfterResizeJoinsTheCursorLine) {
    TerminalFixture f(sized(10, 5, 100));
    f.feed("0123456789abcdefghijklmno\r\nxyz");
    f.t().resize(30, 5);
    f.feed("!");
    EXPECT_EQ(f.screen(), "0123456789abcdefghijklmno|xyz!");
    f.t().resize(10, 5);
    EXPECT_EQ(ringRows(f.t().buffer()), "0123456789|abcdefghij|klmno|xyz!");
}

}  // namespace
}  // namespace tervix
