// Where split trees put panes and divider strips, and the ratio a divider
// drag asks for.
#include <gtest/gtest.h>

#include "app/core/panes/split_layout_geometry.h"

namespace app {
namespace {

using L = Layout;

// Every case lays out a tree in the same area and compares the leaves by position in the list,
// then the divider paths. A path lists child indexes from the root, so {} is the root split and
// {1} the split in its second child. The entrance edge follows a pane's own split: in the nested
// case b has none although it lies in the root's second half, because it is the first child of the
// inner split.
TEST(SplitLayoutGeometry, LeavesDividersAndEntranceEdges) {
    struct Leaf {
        std::string block;
        LayoutRect rect;
        EntranceEdge entrance;
    };
    struct Case {
        const char* name;
        Layout layout;
        std::vector<Leaf> leaves;
        std::vector<std::vector<int>> dividerPaths;
    };
    // The origin is not zero, so a plan that dropped the offset would fail: at ratio 0.3 the
    // boundary is 10 + 0.3 × 1000 = 310.
    const LayoutRect area{10, 20, 1000, 600};
    const Case cases[] = {
        {"one pane, no divider", L::pane("a"), {{"a", area, EntranceEdge::none}}, {}},
        {"side by side",
         L::split(Axis::horizontal, 0.3, L::pane("a"), L::pane("b")),
         {{"a", {10, 20, 300, 600}, EntranceEdge::none}, {"b", {310, 20, 700, 600}, EntranceEdge::trailing}},
         {{}}},
        {"one above the other",
         L::split(Axis::vertical, 0.25, L::pane("a"), L::pane("b")),
         {{"a", {10, 20, 1000, 150}, EntranceEdge::none}, {"b", {10, 170, 1000, 450}, EntranceEdge::bottom}},
         {{}}},
        {"nested in the second child",
         L::split(Axis::horizontal, 0.5, L::pane("a"), L::split(Axis::vertical, 0.5, L::pane("b"), L::pane("c"))),
         {{"a", {10, 20, 500, 600}, EntranceEdge::none},
          {"b", {510, 20, 500, 300}, EntranceEdge::none},
          {"c", {510, 320, 500, 300}, EntranceEdge::bottom}},
         {{}, {1}}},
        {"a stored ratio outside 0.05…0.95 is drawn as it is",
         L::split(Axis::horizontal, 1.2, L::pane("a"), L::pane("b")),
         {{"a", {10, 20, 1200, 600}, EntranceEdge::none}, {"b", {1210, 20, -200, 600}, EntranceEdge::trailing}},
         {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SplitLayoutPlan plan = planSplitLayout(c.layout, area);
        // The loop below runs to the expected count, so a shorter plan has to end the test here,
        // before it is read past its end.
        ASSERT_EQ(plan.leaves.size(), c.leaves.size());
        for (std::size_t i = 0; i < c.leaves.size(); ++i) {
            EXPECT_EQ(plan.leaves[i].block, c.leaves[i].block);
            EXPECT_EQ(plan.leaves[i].rect, c.leaves[i].rect) << c.leaves[i].block;
            EXPECT_EQ(plan.leaves[i].entrance, c.leaves[i].entrance) << c.leaves[i].block;
        }
        std::vector<std::vector<int>> paths;
        for (const DividerPlace& d : plan.dividers) paths.push_back(d.path);
        EXPECT_EQ(paths, c.dividerPaths);
    }
}

TEST(SplitLayoutGeometry, StripsStraddleTheBoundaryAndDragsMeasureTheirOwnSplit) {
    const auto layout =
        L::split(Axis::horizontal, 0.5, L::pane("a"), L::split(Axis::vertical, 0.4, L::pane("b"), L::pane("c")));
    const SplitLayoutPlan plan = planSplitLayout(layout, LayoutRect{0, 0, 800, 500});
    ASSERT_EQ(plan.dividers.size(), 2u);
    const DividerPlace& outer = plan.dividers[0];
    const DividerPlace& inner = plan.dividers[1];
    // The boundary lies at 0.5 × 800 = 400, and the strip reaches 6 points to each side, from 394
    // to 406.
    EXPECT_EQ(outer.strip, (LayoutRect{394, 0, 12, 500}));
    EXPECT_EQ(inner.path, (std::vector<int>{1}));
    EXPECT_EQ(inner.split, (LayoutRect{400, 0, 400, 500}));
    // Here the boundary is y = 0.4 × 500 = 200, so the strip starts at 194 and spans only the
    // inner split's width.
    EXPECT_EQ(inner.strip, (LayoutRect{400, 194, 400, 12}));

    // A press inside the strip asks for a ratio within 6 points of the line.
    EXPECT_NEAR(dividerRatio(outer, 396, 250), 396.0 / 800, 1e-12);
    // The inner split measures y against its own rectangle, whatever x is.
    EXPECT_NEAR(dividerRatio(inner, 600, 250), 0.5, 1e-12);
    // Past the edges the ratio leaves 0…1; the store clamps it.
    EXPECT_LT(dividerRatio(outer, -40, 0), 0);
    // The ratio here is 900 / 500 = 1.8; the outer drag above gives -40 / 800 = -0.05.
    EXPECT_GT(dividerRatio(inner, 600, 900), 1);

    // Three levels deep: the paths of the strips name each split.
    const auto deep = L::split(Axis::vertical, 0.5, L::pane("a"),
                               L::split(Axis::horizontal, 0.5,
                                        L::split(Axis::vertical, 0.5, L::pane("b"), L::pane("c")), L::pane("d")));
    std::vector<std::vector<int>> paths;
    for (const DividerPlace& d : planSplitLayout(deep, LayoutRect{0, 0, 100, 100}).dividers) paths.push_back(d.path);
    // A split comes before those inside it; {1, 0} is the first child of the root's second child.
    EXPECT_EQ(paths, (std::vector<std::vector<int>>{{}, {1}, {1, 0}}));
}

TEST(SplitLayoutGeometry, AnEmptySplitRectangleGivesZeroNotADivisionByZero) {
    const SplitLayoutPlan plan =
        planSplitLayout(L::split(Axis::horizontal, 0.5, L::pane("a"), L::pane("b")), LayoutRect{0, 0, 0, 0});
    // Dividing x = 10 by the width of 0 would give infinity in floating point.
    EXPECT_EQ(dividerRatio(plan.dividers[0], 10, 10), 0);
}

}  // namespace
}  // namespace app
