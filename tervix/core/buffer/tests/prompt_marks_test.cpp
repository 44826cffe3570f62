// Prompt marks stored on lines: groups, marks, and the prompt-start row
// found again after scrolling, reflow and the line leaving the ring.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

using Kind = SemanticPromptKind;

// Opens a group at a ring row and marks it as the shell's prompt start does.
void startPrompt(Buffer& b, int row, int column = 0) {
    b.beginSemanticPromptGroup(row);
    b.setSemanticMark(Kind::initial, row, column);
    b.semanticInput = SemanticInputState::prompt;
}

TEST(PromptMarks, GroupIdsCountUpAndNeverWrapToZero) {
    TerminalFixture f(sized(80, 5, 10));
    Buffer& b = f.t().buffer();
    b.beginSemanticPromptGroup(0);
    EXPECT_EQ(b.activeSemanticGroupID, 1u);
    b.beginSemanticPromptGroup(1);
    EXPECT_EQ(b.activeSemanticGroupID, 2u);
    b.semanticGroupCounter = std::numeric_limits<std::uint64_t>::max();
    startPrompt(b, 2);
    EXPECT_EQ(b.activeSemanticGroupID, 1u);
    // Rows outside the ring change nothing.
    b.beginSemanticPromptGroup(-1);
    b.beginSemanticPromptGroup(5);
    EXPECT_EQ(b.activeSemanticGroupID, 1u);
    EXPECT_EQ(b.semanticPromptStartRow(), 2);
}

TEST(PromptMarks, MarksAreClampedAndReportedInOrder) {
    TerminalFixture f(sized(80, 5, 10));
    Buffer& b = f.t().buffer();
    startPrompt(b, 1, 200);
    b.setSemanticMark(Kind::right, 1, 3);
    const auto anchors = b.semanticPromptMarks(1);
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_EQ(anchors[0], (SemanticPromptAnchor{Position{3, 1}, Kind::right}));
    EXPECT_EQ(anchors[1], (SemanticPromptAnchor{Position{79, 1}, Kind::initial}));
    EXPECT_EQ(b.activeSemanticPromptOrigin(), (Position{79, 1}));
    EXPECT_TRUE(b.semanticPromptMarks(-1).empty());
    EXPECT_TRUE(b.semanticPromptMarks(5).empty());
}

TEST(PromptMarks, GroupIsReusedOnlyAtItsStartRowWhilePrompting) {
    TerminalFixture f(sized(80, 5, 10));
    Buffer& b = f.t().buffer();
    startPrompt(b, 2);
    EXPECT_TRUE(b.canReuseSemanticGroup(2));
    EXPECT_FALSE(b.canReuseSemanticGroup(1));
    EXPECT_FALSE(b.canReuseSemanticGroup(9));
    b.semanticInput = SemanticInputState::armed;
    EXPECT_TRUE(b.canReuseSemanticGroup(2));
    for (const auto state : {SemanticInputState::idle, SemanticInputState::submitted}) {
        b.semanticInput = state;
        EXPECT_FALSE(b.canReuseSemanticGroup(2));
    }
}

TEST(PromptMarks, StartRowIsFoundAgainAfterScrolling) {
    TerminalFixture f(sized(20, 4, 2));  // the ring holds 6 lines
    f.feed("\r\n\r\n\r\n\r\n\r\n");      // full ring, cursor on the last row
    Buffer& b = f.t().buffer();
    startPrompt(b, 4);
    f.feed("$ ls");
    const auto scans = b.semanticPromptRowScanCount;
    f.feed("\r\nx\r\ny\r\nz");  // three lines leave the top of the ring
    EXPECT_EQ(b.semanticPromptStartRow(), 1);
    EXPECT_EQ(b.semanticPromptRowScanCount, scans + 1);
    EXPECT_EQ(b.semanticPromptStartRow(), 1);
    EXPECT_EQ(b.semanticPromptRowScanCount, scans + 1);
    EXPECT_EQ(b.activeSemanticPromptOrigin(), (Position{0, 1}));
}

TEST(PromptMarks, StartRowIsFoundAgainAfterReflow) {
    TerminalFixture f(sized(10, 4, 100));
    f.feed("0123456789abcdefghij\r\n");  // a wrapped group above the prompt
    Buffer& b = f.t().buffer();
    const int row = b.yBase() + b.y();
    startPrompt(b, row, 2);
    f.feed("$ command\r\noutput");

    f.t().resize(30, 4);  // the group above joins: the prompt moves up a row
    EXPECT_EQ(b.semanticPromptStartRow(), row - 1);
    EXPECT_EQ(b.activeSemanticPromptOrigin(), (Position{2, row - 1}));

    f.t().resize(5, 4);  // narrower: the groups above and of the prompt grow
    const auto moved = b.semanticPromptStartRow();
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(b.lines()[*moved].translateToString(true), "$ com");
    EXPECT_EQ(b.semanticRowKind(*moved), Kind::initial);
    EXPECT_EQ(b.semanticRowKind(*moved + 1), Kind::continuation);  // "mand" wrapped
}

TEST(PromptMarks, DroppedStartLineRebindsToTheGroupMarkOrClears) {
    TerminalFixture f(sized(20, 3, 1));
    Buffer& b = f.t().buffer();
    startPrompt(b, 0);
    // Another row carries the active group's secondary mark.
    b.setSemanticMark(Kind::secondary, 2, 0);
    f.feed("\x1b[3;1H\r\n\r\n");  // the start line leaves the 4-line ring
    EXPECT_EQ(b.semanticPromptStartRow(), 1);
    EXPECT_EQ(b.activeSemanticPromptOrigin(), (Position{0, 1}));

    f.feed("\r\n\r\n\r\n");  // and so does the rebound one
    EXPECT_FALSE(b.semanticPromptStartRow().has_value());
    EXPECT_EQ(b.semanticPromptStartLine, nullptr);
    EXPECT_FALSE(b.activeSemanticPromptOrigin().has_value());
}

TEST(PromptMarks, RowKindsFollowSoftWrapsAndHardLinks) {
    TerminalFixture f(sized(10, 8, 0));
    f.feed("$ 01234567890123456789\r\nplain\r\nhard\r\nother");
    Buffer& b = f.t().buffer();
    startPrompt(b, 0);
    struct Case {
        int row;
        std::optional<Kind> kind;
    };
    // Rows 1 and 2 are soft-wrapped continuations of row 0.
    for (const Case& c : {Case{0, Kind::initial}, Case{1, Kind::continuation},
                          Case{2, Kind::continuation}, Case{3, std::nullopt}}) {
        EXPECT_EQ(b.semanticRowKind(c.row), c.kind) << "row " << c.row;
    }
    // A hard link to the active group continues the prompt; one to another
    // group does not.
    b.lines()[3].setSemanticHardContinuationGroup(b.activeSemanticGroupID);
    b.lines()[4].setSemanticHardContinuationGroup(b.activeSemanticGroupID);
    EXPECT_EQ(b.semanticRowKind(4), Kind::continuation);
    EXPECT_TRUE(b.rowContinuesActiveGroupHard(4));
    b.lines()[4].setSemanticHardContinuationGroup(b.activeSemanticGroupID + 7);
    EXPECT_FALSE(b.semanticRowKind(4).has_value());
    EXPECT_FALSE(b.rowContinuesActiveGroupHard(4));
    EXPECT_FALSE(b.semanticRowKind(5).has_value());
    EXPECT_FALSE(b.semanticRowKind(-1).has_value());
}

TEST(PromptMarks, StaleClassesAreClearedButOutputStays) {
    TerminalFixture f(sized(10, 3, 0));
    Buffer& b = f.t().buffer();
    BufferLine& line = b.lines()[0];
    const std::uint8_t codes[] = {0, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 7; ++i)
        line.cells()[i] = PackedCell(std::uint64_t{'a'}).withSemanticContentCode(codes[i]);
    line.raiseUsedLength(7);
    const auto generation = line.generation();
    b.clearStaleSemanticCells(line);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(line.cells()[i].semanticContentCode(), 0) << i;
    EXPECT_EQ(line.cells()[6].semanticContentCode(), 6);
    EXPECT_GT(line.generation(), generation);
}

}  // namespace
}  // namespace tervix
