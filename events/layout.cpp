/*
 * Implements a binary tree of panes: a leaf names a block, and a split divides its area between
 * two owned children by a ratio. Splitting turns a leaf into a split and rebalances the ancestors
 * on the same axis; removing lets a split collapse into its surviving child. Walks use a loop or
 * their own stack instead of recursion, so a deep tree does not use up the call stack. They rely
 * on both children of a split being present, which is why a moved-from layout is reset to a leaf.
 */
#include "events/layout.h"

#include <utility>
#include <vector>

namespace events {

std::string_view axis_name(Axis axis) {
    return axis == Axis::Horizontal ? "horizontal" : "vertical";
}

Layout::Layout(std::string block_id) : node_(Block{std::move(block_id)}) {}

// Takes ownership of both subtrees by moving them to the heap. The ratio is the share of `first`
// and is stored as given.
Layout::Layout(Axis axis, double ratio, Layout first, Layout second)
    : node_(Split{axis, ratio, std::make_unique<Layout>(std::move(first)),
                  std::make_unique<Layout>(std::move(second))}) {}

// Copies node by node from a list of source and target pairs; `this` starts as an empty leaf and
// is filled like the others.
Layout::Layout(const Layout& other) : node_(Block{}) {
    std::vector<std::pair<const Layout*, Layout*>> todo{{&other, this}};
    while (!todo.empty()) {
        auto [from, to] = todo.back();
        todo.pop_back();
        if (const Block* leaf = from->as_block()) {
            to->node_ = *leaf;
            continue;
        }
        const Split& split = *from->as_split();
        Split copy{split.axis, split.ratio, std::make_unique<Layout>(std::string()),
                   std::make_unique<Layout>(std::string())};
        // These pointers stay valid after `copy` is moved below, because moving a unique_ptr does
        // not move the node it owns.
        todo.emplace_back(split.second.get(), copy.second.get());
        todo.emplace_back(split.first.get(), copy.first.get());
        to->node_ = std::move(copy);
    }
}

Layout::Layout(Layout&& other) noexcept : node_(std::move(other.node_)) {
    // Without this the source would remain a split with null children, which the walks would
    // dereference.
    other.node_.emplace<Block>();
}

Layout& Layout::operator=(const Layout& other) {
    // The copy is finished before anything is replaced, so a failed allocation leaves this layout
    // as it was, and `other` may be part of this tree.
    if (this != &other) *this = Layout(other);
    return *this;
}

Layout& Layout::operator=(Layout&& other) noexcept {
    if (this != &other) {
        // Taking our old subtree aside first keeps `other` alive when it is
        // one of our own descendants (a split collapsing into its child).
        Layout old(std::move(*this));
        node_ = std::move(other.node_);
        other.node_.emplace<Block>();
    }
    return *this;
}

Layout::~Layout() {
    Split* split = as_split();
    if (!split) return;
    // Detach every descendant before it is destroyed, so destruction never
    // recurses more than one level.
    std::vector<std::unique_ptr<Layout>> todo;
    // The null checks matter: nodes emptied by the loop below run this destructor too, with both
    // children already taken.
    if (split->first) todo.push_back(std::move(split->first));
    if (split->second) todo.push_back(std::move(split->second));
    while (!todo.empty()) {
        std::unique_ptr<Layout> node = std::move(todo.back());
        todo.pop_back();
        if (Split* inner = node->as_split()) {
            if (inner->first) todo.push_back(std::move(inner->first));
            if (inner->second) todo.push_back(std::move(inner->second));
        }
    }
}

bool Layout::contains(std::string_view id) const {
    // A lone leaf is answered without allocating the work list.
    if (const Block* leaf = as_block()) return leaf->block_id == id;
    std::vector<const Layout*> todo{this};
    while (!todo.empty()) {
        const Layout* node = todo.back();
        todo.pop_back();
        if (const Block* leaf = node->as_block()) {
            if (leaf->block_id == id) return true;
        } else {
            todo.push_back(node->as_split()->second.get());
            todo.push_back(node->as_split()->first.get());
        }
    }
    return false;
}

// Counts the slots along `axis`. A split on the other axis counts as one, whatever it contains: a
// horizontal split of A and (B beside C) spans 3, but of A and (B above C) spans 2.
double Layout::span(Axis axis) const {
    double count = 0;
    std::vector<const Layout*> todo{this};
    while (!todo.empty()) {
        const Layout* node = todo.back();
        todo.pop_back();
        const Split* split = node->as_split();
        if (split && split->axis == axis) {
            todo.push_back(split->first.get());
            todo.push_back(split->second.get());
        } else {
            count += 1;
        }
    }
    return count;
}

// The reference points into the tree, so it is valid only while that leaf exists and is unchanged.
const std::string& Layout::first_leaf() const {
    const Layout* node = this;
    while (const Split* split = node->as_split())
        node = split->first.get();
    return node->as_block()->block_id;
}

// Returns false, with the tree untouched, when no leaf has the id `target`.
bool Layout::split(std::string_view target, std::string new_id, Axis axis) {
    // Depth-first, `first` before `second`: the first leaf of `target` wins.
    struct Step {
        Split* split;
        bool in_first;
    };
    std::vector<Step> path;
    Layout* node = this;
    while (true) {
        if (Split* split = node->as_split()) {
            path.push_back({split, true});
            node = split->first.get();
            continue;
        }
        if (node->as_block()->block_id == target) break;
        // Drops the splits whose two sides have both been searched, then turns to the second side
        // of the nearest one left.
        while (!path.empty() && !path.back().in_first)
            path.pop_back();
        if (path.empty()) return false;
        path.back().in_first = false;
        node = path.back().split->second.get();
    }

    // The node keeps its address and only its content moves out, so the pointers in `path` still
    // hold. The old pane becomes `first` and the new one `second`.
    auto old = std::make_unique<Layout>(std::move(*node));
    node->node_ = Split{axis, 0.5, std::move(old), std::make_unique<Layout>(std::move(new_id))};

    // Walk up the chain of same-axis splits; the span of the side we came
    // from is carried along, so each sibling subtree is counted once.
    double below = 2;
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
        Split& split = *step->split;
        // A split on the other axis counts as one slot however many panes it holds, so the ratios
        // above it need no change.
        if (split.axis != axis) break;
        double first = step->in_first ? below : split.first->span(axis);
        double second = step->in_first ? split.second->span(axis) : below;
        // With A beside B, splitting B on the same axis gives first = 1 and second = 2, so the
        // ratio becomes 1/3 and the three panes get equal shares.
        split.ratio = first / (first + second);
        below = first + second;
    }
    return true;
}

// Works on its own copy of the layout. Nothing is returned when no pane is left, and an unknown id
// gives the layout back unchanged.
std::optional<Layout> Layout::remove(Layout layout, std::string_view id) {
    // A subtree that is to vanish is turned into a leaf named `id`, so the
    // split above it sees it just like a removed pane.
    auto gone = [id](const Layout& node) {
        const Block* leaf = node.as_block();
        return leaf && leaf->block_id == id;
    };

    // Splits in pre-order; walked backwards, every split comes after all of
    // its descendants.
    std::vector<Layout*> splits;
    std::vector<Layout*> todo{&layout};
    while (!todo.empty()) {
        Layout* node = todo.back();
        todo.pop_back();
        if (Split* split = node->as_split()) {
            splits.push_back(node);
            todo.push_back(split->second.get());
            todo.push_back(split->first.get());
        }
    }

    // Children are settled before their parent, so a split sees the final state of both sides.
    // Pointers to nodes freed by a collapse belong to descendants already visited and are not used
    // again.
    for (auto it = splits.rbegin(); it != splits.rend(); ++it) {
        Layout& node = **it;
        Split& split = *node.as_split();
        bool first_gone = gone(*split.first);
        bool second_gone = gone(*split.second);
        if (first_gone && second_gone) {
            node.node_ = Block{std::string(id)};
        } else if (first_gone) {
            // The surviving child takes the place of the split, whose ratio goes with it. Removing
            // B from A beside (B above C) leaves A beside C with the outer ratio unchanged.
            node = std::move(*split.second);
        } else if (second_gone) {
            node = std::move(*split.first);
        }
    }

    if (gone(layout)) return std::nullopt;
    return layout;
}

// Each leaf is visited once, so a renamed leaf is not changed back. `a` and `b` must not be views
// of ids stored in this tree, since those strings are overwritten during the walk.
void Layout::swap(std::string_view a, std::string_view b) {
    std::vector<Layout*> todo{this};
    while (!todo.empty()) {
        Layout* node = todo.back();
        todo.pop_back();
        if (Split* split = node->as_split()) {
            todo.push_back(split->second.get());
            todo.push_back(split->first.get());
        } else if (std::string& id = node->as_block()->block_id; id == a) {
            id = b;
        } else if (id == b) {
            id = a;
        }
    }
}

// Follows `path` from the root, 0 for `first` and 1 for `second`; an empty path means the root
// split. A failure changes nothing.
Result<void> Layout::resize(std::span<const std::uint64_t> path, double ratio) {
    if (is_block()) return fail("path does not identify a split");
    Layout* node = this;
    for (std::uint64_t step : path) {
        if (step > 1) return fail("invalid split path");
        Split& split = *node->as_split();
        node = step == 0 ? split.first.get() : split.second.get();
        // Rejecting a leaf here ensures that the next step, and the assignment after the loop,
        // have a split to work on.
        if (node->is_block()) return fail("path does not identify a split");
    }
    node->as_split()->ratio = ratio;
    return {};
}

// Compares shape, axes, ratios and ids in step. Ratios must be exactly equal, so layouts that
// differ only by rounding are unequal.
bool operator==(const Layout& a, const Layout& b) {
    std::vector<std::pair<const Layout*, const Layout*>> todo{{&a, &b}};
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        const Layout::Split* sx = x->as_split();
        const Layout::Split* sy = y->as_split();
        if (!sx && !sy) {
            if (x->as_block()->block_id != y->as_block()->block_id) return false;
            continue;
        }
        // One side is a leaf and the other a split, so the shapes differ.
        if (!sx || !sy) return false;
        if (sx->axis != sy->axis || sx->ratio != sy->ratio) return false;
        todo.emplace_back(sx->second.get(), sy->second.get());
        todo.emplace_back(sx->first.get(), sy->first.get());
    }
    return true;
}

}  // namespace events
