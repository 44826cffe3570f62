/*
 * Checks two pane calculations: the frame size that gives a pinned grid, and the word around a
 * clicked cell.
 */
#include "app/core/panes/pane_geometry.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// An underscore stands for an empty cell, which ends a word as a space does.
std::vector<std::string> row(const std::string& text) {
    std::vector<std::string> cells;
    for (char c : text) cells.push_back(c == '_' ? std::string() : std::string(1, c));
    return cells;
}

TEST(PaneGeometry, FrameForAPinnedGrid) {
    // 20 more columns of 8 on top of 655 give 815, 30 rows of 16 give 480, and each side gets 0.5
    // extra.
    EXPECT_EQ(frameSizeForGrid(CellSize{8, 16}, 80, 655, 100, 30), (FrameSize{815.5, 480.5}));
    EXPECT_EQ(frameSizeForGrid(CellSize{7.5, 15}, 10, 75, 2, 1), (FrameSize{15.5, 15.5}));
    EXPECT_FALSE(frameSizeForGrid(std::nullopt, 80, 655, 100, 30));
}

TEST(PaneGeometry, WordUnderAClick) {
    const auto cells = row("  see src/main.c:12 now_");
    for (int i = 6; i <= 17; ++i) EXPECT_EQ(wordIn(cells, i), "src/main.c:12") << i;
    EXPECT_EQ(wordIn(cells, 2), "see");
    EXPECT_EQ(wordIn(cells, 21), "now");
    const struct {
        int index;
    } none[] = {{0}, {5}, {23}, {-1}, {24}};
    // Blank cells, -1 and 24, one past the last cell, give no word.
    for (const auto& c : none) EXPECT_FALSE(wordIn(cells, c.index)) << c.index;
    // Multi-byte cells join whole; a cell of NULs counts as blank.
    EXPECT_EQ(wordIn({"é", "t", "é", std::string(1, '\0'), "x"}, 1), "été");
}

}  // namespace
}  // namespace app
