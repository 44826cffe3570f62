/*
 * Computes the view size for a wanted grid and finds the word around a clicked cell, from plain
 * numbers and strings.
 */
#include "app/core/panes/pane_geometry.h"

#include <cctype>

namespace app {
namespace {

// An empty cell counts as blank too. The cast matters because isspace is undefined for negative
// char values.
bool blank(const std::string& cell) {
    for (char c : cell)
        if (c != '\0' && !std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

std::optional<FrameSize> frameSizeForGrid(std::optional<CellSize> cell, int currentCols, double optimalWidth,
                                          int cols, int rows) {
    if (!cell) return std::nullopt;
    // With cells 8 wide, 80 columns and an optimal width of 656, the extra is 16, so 100 columns
    // need 816.5.
    const double extra = optimalWidth - cell->width * currentCols;
    return FrameSize{cell->width * cols + extra + 0.5, cell->height * rows + 0.5};
}

std::optional<std::string> wordIn(const std::vector<std::string>& cells, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= cells.size()) return std::nullopt;
    const auto at = static_cast<std::size_t>(index);
    if (blank(cells[at])) return std::nullopt;
    // Both ends start on the clicked cell, known to be non-blank, and widen until a blank or the
    // row's edge.
    std::size_t first = at, last = at;
    while (first > 0 && !blank(cells[first - 1])) --first;
    while (last + 1 < cells.size() && !blank(cells[last + 1])) ++last;
    std::string word;
    for (std::size_t i = first; i <= last; ++i) word += cells[i];
    return word;
}

}  // namespace app
