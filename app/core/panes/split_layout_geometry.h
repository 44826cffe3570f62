// Where a tab's split tree puts its panes and divider strips inside the
// tab's area, and the ratio a drag on a divider asks for. Ratios are used as
// stored: the store clamps what a drag sends, the drawing never does.
#pragma once

#include <string>
#include <vector>

#include "app/core/workspace/layout.h"

namespace app {

struct LayoutRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// The edge a pane slides in from the first time it is shown: only a
// split's second child has one.
enum class EntranceEdge { none, trailing, bottom };

struct LeafPlace {
    std::string block;
    LayoutRect rect;
    EntranceEdge entrance = EntranceEdge::none;
};

struct DividerPlace {
    std::vector<int> path;  // 0 first child, 1 second, from the root
    Axis axis = Axis::horizontal;
    LayoutRect split;  // the split's own rectangle; drags are measured in it
    LayoutRect strip;  // 12 points across the boundary, 6 into each child
};

struct SplitLayoutPlan {
    std::vector<LeafPlace> leaves;  // depth first, first before second
    std::vector<DividerPlace> dividers;  // outer splits before inner ones
};

inline constexpr double kDividerStrip = 12;

SplitLayoutPlan planSplitLayout(const Layout& layout, LayoutRect area);

// The ratio for a pointer at (x, y) in the window: its place along the
// split's axis relative to the split's own rectangle, unclamped.
double dividerRatio(const DividerPlace& divider, double x, double y);

}  // namespace app
