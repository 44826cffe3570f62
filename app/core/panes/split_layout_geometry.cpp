/*
 * Turns a split tree into flat lists of pane rectangles and divider strips, and turns a pointer
 * position back into a ratio. place walks the tree depth first and hands each child its share of
 * the parent's rectangle; dividerRatio undoes that division with the split rectangle kept in the
 * plan.
 */
#include "app/core/panes/split_layout_geometry.h"

namespace app {
namespace {

void place(const Layout& node, LayoutRect r, std::vector<int>& path, EntranceEdge entrance, SplitLayoutPlan& plan) {
    if (node.isPane()) {
        plan.leaves.push_back(LeafPlace{node.blockID(), r, entrance});
        return;
    }
    const bool across = node.axis() == Axis::horizontal;
    const double length = across ? r.width : r.height;
    // A ratio of 0.25 on a width of 800 from x 0 gives children of 200 and 600, with the strip
    // from 194 to 206.
    const double x = node.ratio() * length;
    const LayoutRect first = across ? LayoutRect{r.x, r.y, x, r.height} : LayoutRect{r.x, r.y, r.width, x};
    const LayoutRect second = across ? LayoutRect{r.x + x, r.y, length - x, r.height}
                                     : LayoutRect{r.x, r.y + x, r.width, length - x};
    const LayoutRect strip = across ? LayoutRect{r.x + x - kDividerStrip / 2, r.y, kDividerStrip, r.height}
                                    : LayoutRect{r.x, r.y + x - kDividerStrip / 2, r.width, kDividerStrip};
    // The path is copied before a child index is pushed, so it names this split.
    plan.dividers.push_back(DividerPlace{path, node.axis(), r, strip});
    path.push_back(0);
    place(node.first(), first, path, EntranceEdge::none, plan);
    path.back() = 1;
    place(node.second(), second, path, across ? EntranceEdge::trailing : EntranceEdge::bottom, plan);
    path.pop_back();
}

}  // namespace

SplitLayoutPlan planSplitLayout(const Layout& layout, LayoutRect area) {
    SplitLayoutPlan plan;
    std::vector<int> path;
    place(layout, area, path, EntranceEdge::none, plan);
    return plan;
}

double dividerRatio(const DividerPlace& divider, double x, double y) {
    if (divider.axis == Axis::horizontal)
        return divider.split.width > 0 ? (x - divider.split.x) / divider.split.width : 0;
    return divider.split.height > 0 ? (y - divider.split.y) / divider.split.height : 0;
}

}  // namespace app
