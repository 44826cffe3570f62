// The split tree of a tab's docked panes.
//
// Every inner node has exactly two children; a leaf names one pane by its
// block id. A split divides its rectangle along an axis and gives the fraction
// `ratio` to `first`, the rest to `second`.
//
// Trees built by repeated splits can be as deep as a tab has panes, so every
// walk here uses an explicit stack rather than recursion, destruction, copying
// and the writers included: no tree, however deep, can exhaust the thread's
// stack. Only the reader recurses, and it refuses nesting past the JSON
// reader's limit.
//
// A Layout has no lock of its own; it lives inside the model the dispatcher
// guards.
#pragma once

#include "support/json/value.h"
#include "support/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace events {

// Horizontal: side by side, `first` left. Vertical: stacked, `first` on top.
enum class Axis { Horizontal, Vertical };

// "horizontal" or "vertical".
std::string_view axis_name(Axis axis);
// One of those two strings; anything else fails with the JSON reader's texts
// ("unknown variant `diagonal`, expected `horizontal` or `vertical`").
Result<Axis> read_axis(const json::Value& value);

class Layout {
  public:
    struct Block {
        std::string block_id;
    };
    struct Split {
        Axis axis = Axis::Horizontal;
        double ratio = 0.5;
        // Both are set in every tree; a split owns its children exclusively.
        std::unique_ptr<Layout> first;
        std::unique_ptr<Layout> second;
    };

    // A leaf.
    explicit Layout(std::string block_id);
    // A split; `ratio` is stored unchanged.
    Layout(Axis axis, double ratio, Layout first, Layout second);

    // Copies are deep. A moved-from layout is a leaf with an empty id.
    Layout(const Layout& other);
    Layout(Layout&& other) noexcept;
    Layout& operator=(const Layout& other);
    Layout& operator=(Layout&& other) noexcept;
    ~Layout();

    bool is_block() const { return std::holds_alternative<Block>(node_); }
    const Block* as_block() const { return std::get_if<Block>(&node_); }
    Block* as_block() { return std::get_if<Block>(&node_); }
    const Split* as_split() const { return std::get_if<Split>(&node_); }
    Split* as_split() { return std::get_if<Split>(&node_); }

    // Whether some leaf has this block id.
    bool contains(std::string_view id) const;

    // How many panes lie side by side along `axis`, a subtree split the other
    // way counting as one.
    double span(Axis axis) const;

    // The pane reached by always taking `first`: where the focus goes when
    // the selected pane leaves a tab.
    const std::string& first_leaf() const;

    // Turns the first leaf of `target` into split(axis, 0.5, target, new_id)
    // and rebalances the unbroken chain of same-axis splits above it so that
    // the panes lined up along the axis get equal shares. Returns whether
    // `target` was found; nothing changes when it was not.
    bool split(std::string_view target, std::string new_id, Axis axis);

    // The tree without the leaves of `id`, each split above one collapsed into
    // its other child; no layout when nothing is left. No ratio changes.
    static std::optional<Layout> remove(Layout layout, std::string_view id);

    // Leaves named `a` become `b` and leaves named `b` become `a`.
    void swap(std::string_view a, std::string_view b);

    // Sets the ratio of the split reached from the root by `path` (0 = first,
    // 1 = second). Fails with "invalid split path" or "path does not identify
    // a split", leaving the tree unchanged. The ratio's range is the caller's
    // business.
    Result<void> resize(std::span<const std::uint64_t> path, double ratio);

    // Structural equality; ratios compare as exact numbers.
    friend bool operator==(const Layout& a, const Layout& b);

  private:
    std::variant<Block, Split> node_;
};

// The JSON form of a tree: {"type":"block","block_id":…} or
// {"type":"split","axis":…,"ratio":…,"first":{…},"second":{…}}.

// Value form: every object's keys in ascending byte order.
json::Value to_value(const Layout& layout);
// Compact text form, keys in the order above.
void write_text(const Layout& layout, std::string& out);

// Reads a tree from a parsed document or value. "type" may stand anywhere;
// unknown keys are skipped, a repeated key is refused, the ratio is not
// range-checked. Nesting deeper than the JSON reader's limit is refused too,
// for values built in code.
Result<Layout> read_layout(const json::Value& value);
// The same from JSON text; errors end with " at line N column M".
Result<Layout> parse_layout(std::string_view text);

}  // namespace events
