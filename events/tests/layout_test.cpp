/*
 * Tests the operations on a tree of panes, in which a leaf holds a block id and a split holds an
 * axis, a ratio and two children. Several tests run a table whose cases give the whole tree
 * expected afterwards, so a change in an untouched branch fails too. They lean on equality being
 * exact, ratios included, which has its own test. The last test repeats the operations on a chain
 * of 50000 splits on a small stack, where recursion per level would fail.
 */
#include "events/layout.h"

#include "events/tests/layout_shorthand.h"
#include "events/tests/small_stack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace events {

// Failure messages show trees as split(axis, ratio, first, second) / block(id).
void PrintTo(const Layout& layout, std::ostream* out) {
    // googletest finds PrintTo by argument-dependent lookup, so it has to stay in Layout's
    // namespace. as_block gives null for a split, which tells the two kinds apart. The function
    // calls itself for each level, so it does not suit very deep trees.
    if (const Layout::Block* leaf = layout.as_block()) {
        *out << "block(" << leaf->block_id << ")";
        return;
    }
    const Layout::Split& split = *layout.as_split();
    *out << "split(" << axis_name(split.axis) << ", " << split.ratio << ", ";
    PrintTo(*split.first, out);
    *out << ", ";
    PrintTo(*split.second, out);
    *out << ")";
}

}  // namespace events

namespace {

using events::Axis;
using events::Layout;

using events::testing::B;
using events::testing::H;
using events::testing::S;
using events::testing::V;

// The member found is what split must return; when it is false, expected repeats the tree, as a
// split without its target changes nothing.
struct SplitCase {
    const char* name;
    Layout tree;
    const char* target;
    const char* added;
    Axis axis;
    bool found;
    Layout expected;
};

TEST(LayoutSplit, NewSplitStartsEvenAndSameAxisChainIsRebalanced) {
    // The target leaf becomes a split at 0.5 with the old pane first and the new one second. Then
    // each split above it on the same axis gets span(first) / (span(first) + span(second)), up to
    // the first split on the other axis. For the fourth column the root has 1 pane against 3, so
    // 0.25, and the next split 1 against 2, so 1/3. Ratios off that path stay, such as the 0.1
    // inside the same-axis sibling.
    std::vector<SplitCase> cases;
    cases.push_back({"one pane, down", B("t1"), "t1", "t2", V, true, S(V, 0.5, B("t1"), B("t2"))});
    cases.push_back({"third column", S(H, 0.5, B("A"), B("B")), "B", "C", H, true,
                     S(H, 1.0 / 3, B("A"), S(H, 0.5, B("B"), B("C")))});
    cases.push_back({"new column on the first side", S(H, 0.5, B("A"), B("B")), "A", "C", H, true,
                     S(H, 2.0 / 3, S(H, 0.5, B("A"), B("C")), B("B"))});
    cases.push_back({"fourth column", S(H, 1.0 / 3, B("A"), S(H, 0.5, B("B"), B("C"))), "C", "D", H,
                     true, S(H, 0.25, B("A"), S(H, 1.0 / 3, B("B"), S(H, 0.5, B("C"), B("D"))))});
    cases.push_back({"other axis above stops the rebalancing",
                     S(H, 0.5, B("A"), S(V, 0.5, B("B"), B("C"))), "C", "D", H, true,
                     S(H, 0.5, B("A"), S(V, 0.5, B("B"), S(H, 0.5, B("C"), B("D"))))});
    cases.push_back({"stop holds even with the same axis further up",
                     S(V, 0.7, S(H, 0.2, B("A"), B("B")), B("C")), "B", "D", V, true,
                     S(V, 0.7, S(H, 0.2, B("A"), S(V, 0.5, B("B"), B("D"))), B("C"))});
    cases.push_back({"cross split", S(H, 0.5, B("A"), B("B")), "A", "C", V, true,
                     S(H, 0.5, S(V, 0.5, B("A"), B("C")), B("B"))});
    // A sibling split the other way counts as one pane.
    cases.push_back({"stacked sibling counts once", S(H, 0.9, S(V, 0.5, B("A"), B("B")), B("C")),
                     "C", "D", H, true,
                     S(H, 1.0 / 3, S(V, 0.5, B("A"), B("B")), S(H, 0.5, B("C"), B("D")))});
    cases.push_back({"same-axis sibling counts its columns",
                     S(H, 0.9, S(H, 0.1, B("A"), B("B")), B("C")), "C", "D", H, true,
                     S(H, 0.5, S(H, 0.1, B("A"), B("B")), S(H, 0.5, B("C"), B("D")))});
    cases.push_back({"absent target", S(H, 0.3, B("A"), B("B")), "Z", "C", H, false,
                     S(H, 0.3, B("A"), B("B"))});
    cases.push_back({"ids compare byte for byte", B("t1"), "T1", "t2", H, false, B("t1")});

    for (SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.tree.split(c.target, c.added, c.axis), c.found);
        EXPECT_EQ(c.tree, c.expected);
    }
}

TEST(LayoutSplit, RepeatedSplitsMakeEqualColumns) {
    Layout tree = B("c0");
    for (int i = 1; i < 6; ++i) {
        ASSERT_TRUE(tree.split("c" + std::to_string(i - 1), "c" + std::to_string(i), H));
    }
    // Each split on the way down to the last column holds 1/k of what is left.
    const Layout* node = &tree;
    // From the root the ratios run 1/6, 1/5, 1/4, 1/3, 1/2, which makes the widths equal: the
    // second column takes 1/5 of the remaining 5/6, again 1/6.
    for (int left = 6; left > 1; --left) {
        const Layout::Split* split = node->as_split();
        ASSERT_NE(split, nullptr);
        EXPECT_DOUBLE_EQ(split->ratio, 1.0 / left);
        node = split->second.get();
    }
    EXPECT_EQ(tree.span(H), 6);
    EXPECT_EQ(tree.span(V), 1);
}

TEST(LayoutSpan, CountsPanesAlongTheAxis) {
    struct Case {
        Layout tree;
        double horizontal;
        double vertical;
    };
    // Along its own axis a split adds up its children; across it the split counts as 1, whatever
    // is inside. In the fourth case the root is vertical, so the horizontal count is 1 although
    // its first child has two columns, and the vertical count is 1 + 2 = 3.
    std::vector<Case> cases;
    cases.push_back({B("A"), 1, 1});
    cases.push_back({S(H, 0.5, B("A"), B("B")), 2, 1});
    cases.push_back({S(H, 0.5, B("A"), S(V, 0.5, B("B"), B("C"))), 2, 1});
    cases.push_back({S(V, 0.5, S(H, 0.5, B("A"), B("B")), S(V, 0.5, B("C"), B("D"))), 1, 3});
    cases.push_back({S(H, 0.5, S(H, 0.5, B("A"), B("B")), S(H, 0.5, B("C"), B("D"))), 4, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.tree));
        EXPECT_EQ(c.tree.span(H), c.horizontal);
        EXPECT_EQ(c.tree.span(V), c.vertical);
    }
}

TEST(LayoutRemove, CollapsesTheParentSplitWithoutRebalancing) {
    struct Case {
        const char* name;
        Layout tree;
        const char* id;
        std::optional<Layout> expected;
    };
    // When one child goes, the other takes the place of the split. This carries on upward: in the
    // repeated id case the inner split shrinks to B, then the outer one, having lost its A,
    // becomes B too. With no leaf left the result is nullopt; with an absent id the tree comes
    // back as it was.
    std::vector<Case> cases;
    cases.push_back({"nested pane", S(H, 0.3, B("A"), S(V, 0.7, B("B"), B("C"))), "B",
                     S(H, 0.3, B("A"), B("C"))});
    cases.push_back({"sibling subtree moves up with its ratios",
                     S(H, 0.3, B("A"), S(V, 0.7, B("B"), B("C"))), "A", S(V, 0.7, B("B"), B("C"))});
    cases.push_back({"deep pane, other ratios stay",
                     S(V, 0.4, S(H, 0.25, B("A"), S(H, 0.6, B("B"), B("C"))), B("D")), "C",
                     S(V, 0.4, S(H, 0.25, B("A"), B("B")), B("D"))});
    cases.push_back({"only pane", B("t1"), "t1", std::nullopt});
    cases.push_back({"absent id", S(H, 0.3, B("A"), B("B")), "Z", S(H, 0.3, B("A"), B("B"))});
    cases.push_back({"absent id in a one-pane tab", B("A"), "Z", B("A")});
    // Ids are unique in a model tree, but a tree read from a file is taken as
    // stored: every leaf of the id goes.
    cases.push_back({"repeated id", S(H, 0.3, B("A"), S(V, 0.7, B("B"), B("A"))), "A", B("B")});
    cases.push_back(
        {"nothing but the id", S(H, 0.3, B("A"), S(V, 0.7, B("A"), B("A"))), "A", std::nullopt});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Layout::remove(std::move(c.tree), c.id), c.expected);
    }
}

TEST(LayoutSwap, ExchangesIdsInPlace) {
    struct Case {
        Layout tree;
        const char* a;
        const char* b;
        Layout expected;
    };
    // Only ids change place; axes and ratios stay. Renaming a to b throughout and then b to a
    // would leave both leaves with one id, so a leaf may be renamed only once. If just one id is
    // present, its leaf takes the other: swapping A with an absent Z puts Z into the tree, and A
    // is gone.
    std::vector<Case> cases;
    cases.push_back({S(H, 0.25, B("A"), B("B")), "A", "B", S(H, 0.25, B("B"), B("A"))});
    cases.push_back({S(H, 0.25, B("A"), S(V, 0.6, B("B"), B("C"))), "C", "A",
                     S(H, 0.25, B("C"), S(V, 0.6, B("B"), B("A")))});
    cases.push_back({S(H, 0.25, B("A"), B("B")), "A", "Z", S(H, 0.25, B("Z"), B("B"))});
    cases.push_back({S(H, 0.25, B("A"), B("B")), "Z", "B", S(H, 0.25, B("A"), B("Z"))});
    cases.push_back({S(H, 0.25, B("A"), B("B")), "A", "A", S(H, 0.25, B("A"), B("B"))});
    cases.push_back({S(H, 0.25, B("A"), B("B")), "Y", "Z", S(H, 0.25, B("A"), B("B"))});
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " <-> " + c.b);
        c.tree.swap(c.a, c.b);
        EXPECT_EQ(c.tree, c.expected);
    }
}

TEST(LayoutResize, FollowsThePathToASplit) {
    const Layout grid = S(H, 0.5, B("A"), S(V, 0.5, S(H, 0.5, B("B"), B("C")), B("D")));
    struct Case {
        Layout tree;
        std::vector<std::uint64_t> path;
        std::string error;  // empty: success
        Layout expected;    // the tree after a success
    };
    // A step of 0 goes to the first child and 1 to the second; the empty path means the root. A
    // larger step taken at a split is invalid, but a lone leaf has no split to step from, so {2}
    // there gives the other message. UINT64_MAX must be judged in full width, as its lowest bit
    // alone would pass for 1.
    std::vector<Case> cases;
    cases.push_back(
        {grid, {}, "", S(H, 0.8, B("A"), S(V, 0.5, S(H, 0.5, B("B"), B("C")), B("D")))});
    cases.push_back(
        {grid, {1}, "", S(H, 0.5, B("A"), S(V, 0.8, S(H, 0.5, B("B"), B("C")), B("D")))});
    cases.push_back(
        {grid, {1, 0}, "", S(H, 0.5, B("A"), S(V, 0.5, S(H, 0.8, B("B"), B("C")), B("D")))});
    cases.push_back({B("A"), {}, "path does not identify a split", B("A")});
    cases.push_back({B("A"), {2}, "path does not identify a split", B("A")});
    cases.push_back({grid, {0}, "path does not identify a split", grid});
    cases.push_back({grid, {1, 1}, "path does not identify a split", grid});
    cases.push_back({grid, {1, 0, 0}, "path does not identify a split", grid});
    cases.push_back({grid, {2}, "invalid split path", grid});
    cases.push_back({grid, {1, 7}, "invalid split path", grid});
    cases.push_back({grid, {UINT64_MAX}, "invalid split path", grid});
    // The element is judged before the move, so a bad step past a leaf is
    // reported as a bad step.
    cases.push_back(
        {S(H, 0.5, B("A"), B("B")), {3, 0}, "invalid split path", S(H, 0.5, B("A"), B("B"))});

    for (Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.path));
        Result<void> result = c.tree.resize(c.path, 0.8);
        EXPECT_EQ(result.message(), c.error);
        EXPECT_EQ(result.ok(), c.error.empty());
        // A refused resize must leave the tree as it was, so the failing cases expect their own
        // input.
        EXPECT_EQ(c.tree, c.expected);
    }
}

TEST(LayoutResize, StoresAnyRatioUnchanged) {
    // resize neither clamps nor checks the ratio, so a caller that wants it within limits must see
    // to that beforehand.
    for (double ratio : {0.05, 0.95, 0.0, 1.0, 7.0, -3.5}) {
        Layout tree = S(V, 0.5, B("A"), B("B"));
        ASSERT_TRUE(tree.resize({}, ratio).ok());
        EXPECT_EQ(tree.as_split()->ratio, ratio);
    }
}

TEST(LayoutEquality, IsStructuralWithExactRatios) {
    const Layout base = S(H, 0.5, B("A"), S(V, 0.25, B("B"), B("C")));
    struct Case {
        const char* name;
        Layout other;
        bool equal;
    };
    std::vector<Case> cases;
    cases.push_back({"same", S(H, 0.5, B("A"), S(V, 0.25, B("B"), B("C"))), true});
    cases.push_back({"ratio off by one step",
                     S(H, 0.5, B("A"), S(V, std::nextafter(0.25, 1.0), B("B"), B("C"))), false});
    cases.push_back({"axis", S(H, 0.5, B("A"), S(H, 0.25, B("B"), B("C"))), false});
    cases.push_back({"leaf id", S(H, 0.5, B("A"), S(V, 0.25, B("B"), B("c"))), false});
    cases.push_back({"children swapped", S(H, 0.5, S(V, 0.25, B("B"), B("C")), B("A")), false});
    cases.push_back({"leaf in place of a split", S(H, 0.5, B("A"), B("B")), false});
    cases.push_back({"leaf against the tree", B("A"), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both orders are tried, because a comparison could miss a difference in shape from one
        // side only.
        EXPECT_EQ(base == c.other, c.equal);
        EXPECT_EQ(c.other == base, c.equal);
    }
}

TEST(LayoutCopy, IsDeepAndIndependent) {
    Layout original = S(H, 0.5, B("A"), S(V, 0.25, B("B"), B("C")));
    Layout copy = original;
    ASSERT_EQ(copy, original);
    // One edit of each kind: structure, ids and ratio. If a copied split shared its children with
    // the original, the first two would show up there.
    copy.split("C", "D", V);
    copy.swap("A", "B");
    ASSERT_TRUE(copy.resize({}, 0.9).ok());
    EXPECT_EQ(original, S(H, 0.5, B("A"), S(V, 0.25, B("B"), B("C"))));

    Layout assigned = B("X");
    assigned = original;
    original.swap("A", "Z");
    EXPECT_EQ(assigned, S(H, 0.5, B("A"), S(V, 0.25, B("B"), B("C"))));
}

TEST(LayoutMove, LeavesAnEmptyLeafAndSurvivesAssignmentFromAChild) {
    Layout tree = S(H, 0.5, B("A"), S(V, 0.25, B("B"), B("C")));
    Layout moved = std::move(tree);
    EXPECT_EQ(tree, B(""));  // the documented moved-from state
    // A split replaced by one of its own children, as removal does.
    moved = std::move(*moved.as_split()->second);
    // The source lay inside the tree being replaced, so the assignment has to take the child out
    // before it frees the old split.
    EXPECT_EQ(moved, S(V, 0.25, B("B"), B("C")));
}

TEST(LayoutFirstLeaf, FollowsFirstChildren) {
    EXPECT_EQ(B("A").first_leaf(), "A");
    EXPECT_EQ(S(H, 0.5, S(V, 0.5, B("B"), B("C")), B("A")).first_leaf(), "B");
    EXPECT_EQ(S(H, 0.5, B("D"), S(V, 0.5, B("B"), B("C"))).first_leaf(), "D");
}

TEST(LayoutContains, FindsAnyLeaf) {
    const Layout tree = S(H, 0.5, B("t1"), S(V, 0.25, B("t2"), B("t10")));
    for (const char* id : {"t1", "t2", "t10"})
        EXPECT_TRUE(tree.contains(id)) << id;
    // t is a prefix of all three ids and t1 of t10, so only a comparison of whole ids gives the
    // right answers.
    for (const char* id : {"t", "t3", "T1", "t1 ", ""})
        EXPECT_FALSE(tree.contains(id)) << id;
    EXPECT_TRUE(B("t1").contains("t1"));
}

// A tab can hold as many panes as a client asks for; a chain that deep must
// not exhaust the stack in any operation, destruction included.
TEST(LayoutDeep, OperationsDoNotRecurse) {
    run_on_small_stack([] {
        constexpr int depth = 50000;
        Layout tree = B("p0");
        for (int i = 1; i <= depth; ++i) {
            // Odd turns split horizontally and even ones vertically, so turn 50000, the root, is
            // vertical and its second child horizontal.
            Axis axis = i % 2 ? H : V;
            tree = Layout(axis, 0.5, Layout("p" + std::to_string(i)), std::move(tree));
        }
        const std::string deepest = "p0";

        Layout copy = tree;
        // EXPECT_EQ would, on failure, print both trees through the recursive PrintTo and could
        // overflow this stack; EXPECT_TRUE prints only the outcome.
        EXPECT_TRUE(copy == tree);
        EXPECT_TRUE(tree.contains(deepest));
        EXPECT_FALSE(tree.contains("absent"));
        EXPECT_EQ(tree.span(V), 2);  // the root splits vertically; the chain below counts once
        EXPECT_EQ(tree.span(H), 1);
        EXPECT_EQ(tree.first_leaf(), "p" + std::to_string(depth));

        ASSERT_TRUE(copy.split(deepest, "new", V));
        EXPECT_FALSE(copy == tree);
        copy.swap(deepest, "new");
        // 50000 steps to the second child pass every split of the chain and end at the split just
        // made in the place of p0. Without that split the same path would end on a leaf and be
        // refused.
        std::vector<std::uint64_t> path(depth, 1);
        ASSERT_TRUE(copy.resize(path, 0.7).ok());

        std::optional<Layout> removed = Layout::remove(std::move(copy), "new");
        ASSERT_TRUE(removed.has_value());
        EXPECT_TRUE(removed->contains(deepest));
        EXPECT_FALSE(removed->contains("new"));
        // The first removal undid the new split and put p0 back; this one lets p1 take the place
        // of the deepest split that is left.
        removed = Layout::remove(std::move(*removed), deepest);
        ASSERT_TRUE(removed.has_value());
        EXPECT_FALSE(removed->contains(deepest));
    });
}

}  // namespace
