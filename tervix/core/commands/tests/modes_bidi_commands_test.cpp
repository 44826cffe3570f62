/*
 * Covers two groups of commands: the bidi modes, which change the terminal's state and sometimes
 * that of existing lines, and CSI T, which scrolls down. Text is written first, often long enough
 * to wrap, because both groups depend on which rows are continuations of a paragraph. The helpers
 * then read the per-line state straight from the buffer's ring of lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using testing_support::ModesFixture;
using testing_support::sized;

// Screen rows start at yBase in the ring, so it must be added or the lookup lands in the
// scrollback.
BidiSupportMode supportAt(Terminal& t, int row) {
    return t.buffer().lines()[t.buffer().yBase() + row].bidiState().supportMode;
}

bool wrappedAt(Terminal& t, int row) {
    return t.buffer().lines()[t.buffer().yBase() + row].isWrapped();
}

// Rows 0-2: one paragraph of 25 characters; row 3: another.
void writeParagraphs(ModesFixture& f) {
    f.feed(std::string(25, 'p') + "\r\nnext");
}

TEST(ModesBidiCommands, AStateChangeReachesTheParagraphAtACursorInColumnZero) {
    ModesFixture f(sized(10, 6));
    writeParagraphs(f);
    // Homing puts the cursor in column 0 of the paragraph's first row, the one position from which
    // existing lines are changed; rows 0 to 2 follow and row 3 does not.
    f.feed("\x1b[H\x1b[8l");
    EXPECT_EQ(f.t().currentBidiState().supportMode, BidiSupportMode::explicit_);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(supportAt(f.t(), row), BidiSupportMode::explicit_) << row;
    EXPECT_EQ(supportAt(f.t(), 3), BidiSupportMode::implicit);
    // Only the named property changes.
    EXPECT_TRUE(f.t().buffer().lines()[0].bidiState().autodetectDirection);
    // Lines created later take the new state.
    EXPECT_EQ(f.t().altBuffer().defaultBidiState.supportMode, BidiSupportMode::explicit_);

    // The cursor has not moved, so these modes reach the same paragraph and must keep the explicit
    // support mode set before.
    f.feed("\x1b[?2500h\x1b[?2501l");
    EXPECT_TRUE(f.t().buffer().lines()[2].bidiState().boxMirroring);
    EXPECT_FALSE(f.t().buffer().lines()[2].bidiState().autodetectDirection);
    EXPECT_EQ(f.t().buffer().lines()[2].bidiState().supportMode, BidiSupportMode::explicit_);
}

TEST(ModesBidiCommands, NoLineChangesUnlessTheCursorStartsAParagraph) {
    struct Case {
        const char* name;
        std::string position;
    };
    // The second position is in column 0 but on row 1, which continues row 0. Both cases still
    // change the current state, though no line.
    for (const Case& c :
         std::vector<Case>{{"column 3", "\x1b[1;4H"}, {"wrapped continuation", "\x1b[2;1H"}}) {
        ModesFixture f(sized(10, 6));
        writeParagraphs(f);
        f.feed(c.position + "\x1b[8l");
        EXPECT_EQ(f.t().currentBidiState().supportMode, BidiSupportMode::explicit_) << c.name;
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(supportAt(f.t(), row), BidiSupportMode::implicit) << c.name << row;
    }
}

TEST(ModesBidiCommands, ScrollDownMovesTheRegionAndHardensItsEdges) {
    ModesFixture f(sized(10, 24));
    f.feed("\x1b[5;1H" + std::string(10, 'A') + "aaaaa");  // rows 4 and 5 (wrapped)
    f.feed("\x1b[7;1Hr6\x1b[8;1Hr7\x1b[9;1Hr8");
    f.feed("\x1b[11;1H" + std::string(10, 'B') + "bbbbb");  // rows 10 and 11 (wrapped)
    ASSERT_TRUE(wrappedAt(f.t(), 5));
    ASSERT_TRUE(wrappedAt(f.t(), 11));
    // The region is rows 5 to 10. The cursor is placed after it because setting a region homes the
    // cursor.
    f.feed("\x1b[6;11r\x1b[3;3H\x1b[2T");

    std::vector<std::string> rows;
    for (int r = 4; r <= 11; ++r)
        rows.push_back(f.t().rowText(r));
    // Moving down by two pushes out the blank row 9 and the B row 10, while rows 4 and 11 lie
    // outside and stay. Rows 7 and 11 lose their wrapped flag since the row above no longer holds
    // the start of their text.
    EXPECT_EQ(rows, (std::vector<std::string>{std::string(10, 'A'), "", "", "aaaaa", "r6", "r7",
                                              "r8", "bbbbb"}));
    EXPECT_FALSE(wrappedAt(f.t(), 5));
    EXPECT_FALSE(wrappedAt(f.t(), 7));
    EXPECT_FALSE(wrappedAt(f.t(), 11));
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{2, 2}));
    EXPECT_EQ(f.t().buffer().lines().count(), 24);
}

TEST(ModesBidiCommands, ScrollDownByMoreThanTheScreenBlanksTheRegion) {
    ModesFixture f(sized(10, 24, 50));
    for (int i = 0; i < 30; ++i)
        f.feed("line" + std::to_string(i) + "\r\n");
    // Thirty lines and the empty one after them make 31 rows; with 24 visible, yBase is 7 and the
    // last scrollback line is line6.
    const int yBase = f.t().buffer().yBase();
    f.feed("\x1b[100T");
    EXPECT_EQ(f.screen(), "");
    EXPECT_EQ(f.t().buffer().yBase(), yBase);
    // The scrollback is untouched.
    EXPECT_EQ(f.t().buffer().lines()[yBase - 1].translateToString(true), "line6");
}

TEST(ModesBidiCommands, ScrollDownWithinMarginsMovesOnlyThoseColumns) {
    ModesFixture f(sized(30, 4));
    const std::string row0 = "abcdefghijABCDEFGHIJklmnopqrst";
    const std::string row1 = "0123456789KLMNOPQRST0123456789";
    // The margins cover columns 10 to 19, so the capitals drop one row and the text on both sides
    // stays.
    f.feed(row0 + row1 + "\x1b[?69h\x1b[11;20s\x1b[T");
    EXPECT_EQ(f.t().rowText(0), "abcdefghij          klmnopqrst");
    EXPECT_EQ(f.t().rowText(1), "0123456789ABCDEFGHIJ0123456789");
    EXPECT_EQ(f.t().rowText(2), "          KLMNOPQRST");
    // The vacated block holds empty cells, not the erase colour.
    EXPECT_EQ(f.t().getCharData(12, 0)->code, 0);
}

}  // namespace
}  // namespace tervix
