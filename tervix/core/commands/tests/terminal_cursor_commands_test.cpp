#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

struct CursorCase {
    const char* name;
    std::string bytes;
    std::pair<int, int> cursor;  // row, column
};

void runCursorCases(const std::vector<CursorCase>& cases, int cols = 80, int rows = 25) {
    for (const CursorCase& c : cases) {
        TerminalFixture f(sized(cols, rows));
        f.feed(c.bytes);
        EXPECT_EQ(f.cursor(), c.cursor) << c.name;
    }
}

TEST(TerminalCursorCommands, MovementTable) {
    runCursorCases({
        {"CUP without parameters homes", "\x1b[5;5H\x1b[H", {0, 0}},
        {"CUP 0;0 and 1;1 home", "\x1b[5;5H\x1b[0;0H", {0, 0}},
        {"CUP with one parameter", "\x1b[5H", {4, 0}},
        {"CUP clamps to the screen", "\x1b[99;999H", {24, 79}},
        {"CUU 0, CUU and CUU 1 are one row", "\x1b[10;1H\x1b[0A\x1b[A\x1b[1A", {6, 0}},
        {"CUU stops at the region top", "\x1b[5;20r\x1b[10;1H\x1b[99A", {4, 0}},
        {"CUU above the region goes to row 0", "\x1b[5;20r\x1b[3;1H\x1b[99A", {0, 0}},
        {"CUD stops at the region bottom", "\x1b[5;20r\x1b[10;1H\x1b[99B", {19, 0}},
        {"CUD below the region goes to the last row", "\x1b[5;20r\x1b[22;1H\x1b[99B", {24, 0}},
        {"CUD in pending wrap ends on the last column", std::string(80, 'a') + "\x1b[B", {1, 79}},
        {"VPR in pending wrap ends on the last column", std::string(80, 'a') + "\x1b[e", {1, 79}},
        {"CUU keeps a pending wrap", "\x1b[2;1H" + std::string(80, 'a') + "\x1b[A", {0, 80}},
        {"CUF 0 and CUF move one", "\x1b[0C\x1b[C", {0, 2}},
        {"CUF 5", "\x1b[5C", {0, 5}},
        {"CUF stops at the last column", "\x1b[999C", {0, 79}},
        {"CUB stops at column 0", "\x1b[10G\x1b[99D", {0, 0}},
        {"CHA 200 is the last column", "\x1b[200G", {0, 79}},
        {"HPA ignores origin mode", "\x1b[5;10r\x1b[?6h\x1b[7`", {0, 6}},
        {"HPR", "\x1b[5G\x1b[3a", {0, 7}},
        {"VPA ignores origin mode", "\x1b[5;10r\x1b[?6h\x1b[1d", {0, 0}},
        {"VPR clamps to the screen", "\x1b[99e", {24, 0}},
        {"CNL goes down and to column 0", "\x1b[5;9H\x1b[2E", {6, 0}},
        {"CPL goes up and to column 0", "\x1b[5;9H\x1b[2F", {2, 0}},
        {"CUP in origin mode is region-relative and clamped",
         "\x1b[6;11r\x1b[?6h\x1b[20;1H",
         {10, 0}},
        {"HVP in origin mode is held only by the screen", "\x1b[6;11r\x1b[?6h\x1b[20;1f", {24, 0}},
        {"DECOM leaves the cursor where it is", "\x1b[6;11r\x1b[10;10H\x1b[?6h", {9, 9}},
        {"CHA with origin and margin mode counts from the left margin",
         "\x1b[?69h\x1b[11;30s\x1b[?6h\x1b[5G",
         {0, 14}},
        {"CHA 200 with a left margin is still the last column",
         "\x1b[?69h\x1b[11;30s\x1b[?6h\x1b[200G",
         {0, 79}},
        {"CUF from inside margins stops at the right margin",
         "\x1b[?69h\x1b[11;21s\x1b[16G\x1b[100C",
         {0, 20}},
        {"CUF from right of the margins stops at the last column",
         "\x1b[?69h\x1b[11;21s\x1b[26G\x1b[100C",
         {0, 79}},
        {"CUB from left of the left margin goes to column 0",
         "\x1b[?69h\x1b[11;21s\x1b[6G\x1b[100D",
         {0, 0}},
        {"CUB inside margins stops at the left margin",
         "\x1b[?69h\x1b[11;21s\x1b[16G\x1b[100D",
         {0, 10}},
        {"CR inside margins returns to the left margin", "\x1b[?69h\x1b[11;21s\x1b[16G\r", {0, 10}},
        {"CR left of the margin returns to column 0", "\x1b[?69h\x1b[11;21s\x1b[6G\r", {0, 0}},
        {"LNM with DECLRMM but not DECOM returns to column 0",
         "\x1b[?69h\x1b[11;21s\x1b[20h\x1b[16G\n",
         {1, 0}},
        {"ESC E with origin and margin mode goes to the left margin",
         "\x1b[?69h\x1b[11;21s\x1b[?6h\x1b[5G\x1b"
         "E",
         {1, 10}},
    });
}

TEST(TerminalCursorCommands, TabsTable) {
    runCursorCases({
        {"CHT 3 from column 0", "\x1b[3I", {0, 24}},
        {"CHT 0 moves one stop", "\x1b[0I", {0, 8}},
        {"CBT moves back to the previous stop", "\x1b[20G\x1b[Z", {0, 16}},
        {"CBT 2", "\x1b[20G\x1b[2Z", {0, 8}},
        {"TBC 0 clears the stop under the cursor", "\x1b[9G\x1b[g\r\t", {0, 16}},
        {"TBC 3 clears every stop", "\x1b[3g\t", {0, 79}},
        {"TBC 2 does nothing", "\x1b[2g\t", {0, 8}},
        {"HTS sets a stop", "\x1b[4G\x1bH\r\t", {0, 3}},
        {"HTS in pending wrap sets nothing", std::string(80, 'a') + "\x1bH\x1b[3g\r\t", {0, 79}},
    });
}

TEST(TerminalCursorCommands, BackspaceTable) {
    runCursorCases(
        {
            {"BS at column 0 without reverse wrap stays", "\x1b[5;1H\x08", {4, 0}},
            {"BS with reverse wrap goes to the end of the row above",
             "\x1b[?45h\x1b[6;1H\x08",
             {4, 19}},
            {"BS with reverse wrap at the region top wraps to its bottom",
             "\x1b[?45h\x1b[3;8r\x1b[3;1H\x08",
             {7, 19}},
            {"BS with reverse wrap at row 0 outside the region stays",
             "\x1b[?45h\x1b[3;8r\x1b[1;1H\x08",
             {0, 0}},
            {"BS in pending wrap with reverse wrap keeps it through the clamp",
             "\x1b[?45h" + std::string(20, 'a') + "\x08",
             {0, 19}},
        },
        20, 10);
}

TEST(TerminalCursorCommands, ReverseWrapBackspaceUnwrapsTheContinuationLine) {
    TerminalFixture f(sized(10, 5));
    f.feed(std::string(12, 'a'));  // row 1 continues row 0
    ASSERT_TRUE(f.t().buffer().lines()[1].isWrapped());
    f.feed("\x1b[?45h\r\x08");
    EXPECT_FALSE(f.t().buffer().lines()[1].isWrapped());
    EXPECT_EQ(f.cursor(), std::make_pair(0, 9));
}

TEST(TerminalCursorCommands, SaveAndRestoreCursorPerScreen) {
    TerminalFixture f(sized(20, 10));
    f.feed(
        "\x1b[3;4H\x1b"
        "7\x1b[?6h\x1b[?7l\x1b[9;9H");
    f.feed(
        "\x1b"
        "8");
    EXPECT_EQ(f.cursor(), std::make_pair(2, 3));
    EXPECT_FALSE(f.t().modes().originMode());
    EXPECT_TRUE(f.t().modes().wraparound());

    // CSI s / CSI u do the same while margin mode is off.
    f.feed("\x1b[5;6H\x1b[s\x1b[H\x1b[u");
    EXPECT_EQ(f.cursor(), std::make_pair(4, 5));

    // With margin mode on, CSI s sets the margins instead.
    f.feed("\x1b[?69h\x1b[3;8s");
    EXPECT_EQ(f.t().buffer().marginLeft(), 2);
    EXPECT_EQ(f.t().buffer().marginRight(), 7);
    EXPECT_EQ(f.cursor(), std::make_pair(4, 5));
}

TEST(TerminalCursorCommands, ScrollRegionSetterTable) {
    struct Case {
        const char* bytes;
        int top;
        int bottom;
    };
    const std::vector<Case> cases = {
        {"\x1b[3;8r", 2, 7},  {"\x1b[r", 0, 9}, {"\x1b[3;3r", 0, 9},  // a one-row region is refused
        {"\x1b[3;99r", 2, 9},  // a bottom past the screen means the last row
        {"\x1b[0;0r", 0, 9},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(20, 10));
        f.feed("\x1b[5;5H").feed(c.bytes);
        EXPECT_EQ(f.t().buffer().scrollTop(), c.top) << c.bytes;
        EXPECT_EQ(f.t().buffer().scrollBottom(), c.bottom) << c.bytes;
        EXPECT_EQ(f.cursor(), std::make_pair(0, 0)) << c.bytes;
    }
}

TEST(TerminalCursorCommands, CharacterSetDesignationAndShifts) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string screen;
    };
    const std::vector<Case> cases = {
        {"DEC graphics in G0 maps at once", "\x1b(0qx\x1b(Bq", "\xe2\x94\x80\xe2\x94\x82q"},
        {"designating G1 while G0 is active changes nothing", "\x1b)0q", "q"},
        {"SO invokes G1, SI G0", "\x1b)0q\x0eq\x0fq", "q\xe2\x94\x80q"},
        {"SO with G1 never designated prints bytes unmapped", "\x0eq", "q"},
        {"ESC % G returns to no mapping", "\x1b(0\x1b%Gq", "q"},
        {"an unknown designator changes nothing", "\x1b(0\x1b(zq", "\xe2\x94\x80"},
    };
    for (const Case& c : cases) {
        TerminalFixture f;
        f.feed(c.bytes);
        EXPECT_EQ(f.screen(), c.screen) << c.name;
    }
}

TEST(TerminalCursorCommands, LineRenderModesChangeOnlyTheCursorLine) {
    TerminalFixture f(sized(20, 5));
    f.feed("\x1b[2;1Hab\x1b#6");
    BufferLine& line = f.t().buffer().lines()[1];
    EXPECT_EQ(line.renderMode(), BufferLine::RenderLineMode::doubleWidth);
    const auto generation = line.generation();
    f.feed("\x1b#6");
    EXPECT_EQ(line.generation(), generation);
    f.feed("\x1b#3");
    EXPECT_EQ(line.renderMode(), BufferLine::RenderLineMode::doubledTop);
    f.feed("\x1b#5");
    EXPECT_EQ(line.renderMode(), BufferLine::RenderLineMode::single);
    EXPECT_EQ(f.t().buffer().lines()[0].renderMode(), BufferLine::RenderLineMode::single);
    EXPECT_EQ(f.screen(), "|ab");
}

TEST(TerminalCursorCommands, AlignmentPatternFillsTheScreenAndHomesToTheOrigin) {
    TerminalFixture f(sized(6, 4));
    f.feed("\x1b[2;3r\x1b[?6h\x1b#8");
    EXPECT_EQ(f.screen(), "EEEEEE|EEEEEE|EEEEEE|EEEEEE");
    EXPECT_EQ(f.cursor(), std::make_pair(1, 0));
    EXPECT_EQ(f.t().buffer().scrollTop(), 1);
}

}  // namespace
}  // namespace tervix
