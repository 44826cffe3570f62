/*
 * Feeds the sequences SPD (CSI Ps SP S) and SCP (CSI Ps SP k) to small terminals and checks the
 * fallback direction they leave behind. That direction lives in several places: the terminal's
 * current state, the default state of both buffers, and the state of each line, which
 * lineDirection reads. The tests cover which parameters act, which lines take the new direction,
 * which other fields stay, and which rows are marked for redrawing. Each terminal is built anew,
 * because a direction lasts until another sequence changes it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;
using Dir = BidiDirection;

// The result of getLine is used without a check, so the row must exist.
Dir lineDirection(Terminal& t, int row) {
    return t.getLine(row)->bidiState().fallbackDirection;
}

TEST(PresentationDirection, SelectsTheFallbackDirection) {
    struct Case {
        const char* name;
        std::string bytes;
        Dir expected;
    };
    // Cases that expect a parameter to be ignored first switch to right-to-left. A new terminal
    // starts left-to-right, so otherwise an ignored value would look the same as a reset.
    const std::vector<Case> cases = {
        {"SPD 3", "\x1b[3 S", Dir::rightToLeft},
        {"SPD without parameter returns", "\x1b[3 S\x1b[ S", Dir::leftToRight},
        {"SPD 0", "\x1b[3 S\x1b[0 S", Dir::leftToRight},
        {"SPD 1 is ignored", "\x1b[3 S\x1b[1 S", Dir::rightToLeft},
        {"SPD 5 is ignored", "\x1b[3 S\x1b[5 S", Dir::rightToLeft},
        {"SCP 2", "\x1b[2 k", Dir::rightToLeft},
        {"SCP 1", "\x1b[2 k\x1b[1 k", Dir::leftToRight},
        {"SCP without parameter is the initial direction", "\x1b[2 k\x1b[ k", Dir::leftToRight},
        {"SCP 3 is ignored", "\x1b[2 k\x1b[3 k", Dir::rightToLeft},
        {"k without the space is not SCP", "\x1b[2k", Dir::leftToRight},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(10, 4));
        Terminal& t = f.t();
        f.feed(c.bytes);
        EXPECT_EQ(t.currentBidiState().fallbackDirection, c.expected) << c.name;
        EXPECT_EQ(t.normalBuffer().defaultBidiState.fallbackDirection, c.expected) << c.name;
        // The alternate buffer is not entered here, yet its default has to follow as well.
        EXPECT_EQ(t.altBuffer().defaultBidiState.fallbackDirection, c.expected) << c.name;
        // The cursor is at the start of the first paragraph, which follows.
        EXPECT_EQ(lineDirection(t, 0), c.expected) << c.name;
    }
}

// Starting from right-to-left shows that SCP without a parameter returns to the configured
// direction and not to a constant.
TEST(PresentationDirection, ScpReturnsToAnInitialRightToLeft) {
    TerminalOptions options = sized(10, 4);
    options.initialBidiState.fallbackDirection = Dir::rightToLeft;
    TerminalFixture f(options);
    f.feed("\x1b[1 k");
    EXPECT_EQ(f.t().currentBidiState().fallbackDirection, Dir::leftToRight);
    f.feed("\x1b[ k");
    EXPECT_EQ(f.t().currentBidiState().fallbackDirection, Dir::rightToLeft);
}

TEST(PresentationDirection, KeepsTheOtherFieldsAndAppliesToTheWholeParagraph) {
    TerminalOptions options = sized(4, 5);
    options.initialBidiState = {BidiSupportMode::explicit_, false, Dir::leftToRight, true};
    TerminalFixture f(options);
    Terminal& t = f.t();
    // "abcdefg" wraps onto row 1, so rows 0 and 1 are one paragraph.
    f.feed("abcdefg\r\nxy\x1b[1;1H\x1b[3 S");
    const BidiPresentationState expected{BidiSupportMode::explicit_, false, Dir::rightToLeft, true};
    EXPECT_EQ(t.currentBidiState(), expected);
    EXPECT_EQ(t.getLine(0)->bidiState(), expected);
    EXPECT_EQ(t.getLine(1)->bidiState(), expected);
    // Row 2 was begun by a line feed, so it is a paragraph of its own and keeps its direction.
    EXPECT_EQ(lineDirection(t, 2), Dir::leftToRight);
}

TEST(PresentationDirection, OnlyAParagraphStartTakesTheDirection) {
    TerminalFixture f(sized(10, 4));
    Terminal& t = f.t();
    // The cursor stands in column 2 after "ab", so the current state changes but the existing line
    // does not.
    f.feed("ab\x1b[3 S");
    EXPECT_EQ(t.currentBidiState().fallbackDirection, Dir::rightToLeft);
    EXPECT_EQ(lineDirection(t, 0), Dir::leftToRight);
}

TEST(PresentationDirection, RedrawsOnlyWhenItActs) {
    TerminalFixture f(sized(10, 4));
    Terminal& t = f.t();
    const auto clearDirty = [&] {
        t.clearUpdateRange();
    };
    clearDirty();
    f.feed("\x1b[1 S\x1b[4 k");
    // INT_MAX and -1 are the empty range left by clearUpdateRange, so neither ignored sequence
    // marked a row.
    EXPECT_EQ(t.refreshStart(), INT_MAX);
    EXPECT_EQ(t.refreshEnd(), -1);
    f.feed("\x1b[3 S");
    EXPECT_EQ(t.refreshStart(), 0);
    EXPECT_EQ(t.refreshEnd(), t.rows());
    // Without this second clear, the range left by SPD would satisfy the checks for SCP.
    clearDirty();
    f.feed("\x1b[ k");
    EXPECT_EQ(t.refreshStart(), 0);
    EXPECT_EQ(t.refreshEnd(), t.rows());
}

}  // namespace
}  // namespace tervix
