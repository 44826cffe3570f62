// The parts of a pane terminal view's behaviour that need no widget: the
// frame that shows exactly a pinned grid, and the word under a click.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

struct CellSize {
    double width = 0;
    double height = 0;
};

struct FrameSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// The view's size for `cols` x `rows` cells: what the view adds beside its
// cells horizontally (a scroller: optimal width minus its current columns)
// is kept; half a point more so rounding never loses a cell. None before the
// font is measured.
std::optional<FrameSize> frameSizeForGrid(std::optional<CellSize> cell, int currentCols, double optimalWidth,
                                          int cols, int rows);

// The run of non-blank cells around `index` in one row, joined; none for a
// blank cell or an index outside the row. A cell is blank when its text
// trimmed of white space and NULs is empty. Punctuation, slashes and colons
// belong to the word, so a path with its line number comes out whole.
std::optional<std::string> wordIn(const std::vector<std::string>& cells, int index);

}  // namespace app
