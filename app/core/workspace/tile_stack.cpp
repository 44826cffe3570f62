#include "app/core/workspace/tile_stack.h"

namespace app {

TileStackLayout tileStack(const Tab& tab, const PaneMetaLookup& meta, const std::string& direction, double size) {
    std::vector<Program> back;
    for (const std::string& pane : tab.panes()) {
        if (pane == tab.focus) continue;
        if (back.size() == 2) break;
        back.push_back(meta(pane).program);
    }
    // Step along x or y, +1 or -1; the scale anchor is the far edge in the
    // step's direction, the stack's alignment the near one.
    int dx = 1, dy = 0;
    if (direction == "left") dx = -1;
    else if (direction == "down") dx = 0, dy = 1;
    else if (direction == "up") dx = 0, dy = -1;
    const double extra = 4.0 * double(back.size());
    TileStackLayout out;
    out.width = size + (dx != 0 ? extra : 0);
    out.height = size + (dy != 0 ? extra : 0);
    // The front tile sits at the alignment edge.
    const double frontX = dx < 0 ? out.width - size : 0;
    const double frontY = dy < 0 ? out.height - size : 0;
    for (std::size_t k = back.size(); k >= 1; --k) {
        const double scale = 1 - 0.12 * double(k);
        const double side = size * scale;
        double x = frontX, y = frontY;
        // Scaled about the anchor: the edge in the step's direction stays,
        // the cross axis is centred.
        if (dx > 0) x += size - side;
        if (dx == 0) x += (size - side) / 2;
        if (dy > 0) y += size - side;
        if (dy == 0) y += (size - side) / 2;
        x += 4.0 * double(k) * dx;
        y += 4.0 * double(k) * dy;
        out.tiles.push_back({back[k - 1], x, y, side});
    }
    out.tiles.push_back({meta(tab.focus).program, frontX, frontY, size});
    return out;
}

}  // namespace app
