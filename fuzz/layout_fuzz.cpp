// Two things per input: the bytes as JSON text for the layout reader (whatever
// it accepts must survive both written forms unchanged), and the bytes as a
// program of tree operations checked against the set of panes they should
// leave, and the tree they end with against the JSON round trip.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "events/layout.h"
#include "support/json/json.h"

using events::Axis;
using events::Layout;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Compares the two ways out of a Layout, text and json::Value, with each other as well as with the
// layout, so a change to one writer that the other lacks aborts here.
void check_round_trip(const Layout& layout) {
    std::string text;
    events::write_text(layout, text);
    auto from_text = events::parse_layout(text);
    check(from_text.ok() && *from_text == layout);
    std::string again;
    events::write_text(*from_text, again);
    check(again == text);
    json::Value value = events::to_value(layout);
    auto from_value = events::read_layout(value);
    check(from_value.ok() && *from_value == layout);
    check(value == *json::parse(text));
}

// Leaf ids in order, and the depth in nodes.
std::vector<std::string> leaves(const Layout& layout, int& depth) {
    // An explicit stack, so a deep tree costs heap and not call stack. The second child is pushed
    // before the first, which makes the first come off next and keeps the ids in left-to-right
    // order.
    std::vector<std::string> out;
    std::vector<std::pair<const Layout*, int>> todo{{&layout, 1}};
    depth = 0;
    while (!todo.empty()) {
        auto [node, level] = todo.back();
        todo.pop_back();
        depth = std::max(depth, level);
        if (const Layout::Split* split = node->as_split()) {
            todo.emplace_back(split->second.get(), level + 1);
            todo.emplace_back(split->first.get(), level + 1);
        } else {
            out.push_back(node->as_block()->block_id);
        }
    }
    return out;
}

// Two bytes make one step, at most 256 steps; an odd last byte is ignored. The panes vector is the
// model: it holds the ids the tree should have, without duplicates and never empty between steps,
// since the modulo below divides by its size.
void run_operations(const std::uint8_t* data, std::size_t size) {
    Layout tree("p0");
    std::vector<std::string> panes{"p0"};
    int next = 1;
    for (std::size_t i = 0; i + 1 < size && i < 512; i += 2) {
        const std::uint8_t op = data[i];
        const std::uint8_t arg = data[i + 1];
        // The high bit also counts in op % 5: op 0x82 is 130, so it splits, and vertically.
        const Axis axis = op & 0x80 ? Axis::Vertical : Axis::Horizontal;
        const std::string& some = panes[arg % panes.size()];
        switch (op % 5) {
            case 0: {
                std::string added = "p" + std::to_string(next++);
                check(tree.split(some, added, axis));
                panes.push_back(added);
                break;
            }
            case 1: {
                // A copy, because erase shifts the strings that the reference points into.
                std::string gone = some;
                std::optional<Layout> rest = Layout::remove(std::move(tree), gone);
                panes.erase(std::find(panes.begin(), panes.end(), gone));
                check(rest.has_value() == !panes.empty());
                // Removing the last pane leaves no tree, so both sides start again from one fresh
                // id.
                if (!rest) {
                    rest.emplace("p" + std::to_string(next++));
                    panes.push_back(rest->as_block()->block_id);
                }
                tree = std::move(*rest);
                break;
            }
            case 2: {
                const Layout before = tree;
                // One byte picks both panes: with three panes, arg 15 gives indexes 0 and 2. They
                // may also be the same pane.
                std::string other = panes[(arg / 7) % panes.size()];
                tree.swap(some, other);
                tree.swap(some, other);
                check(tree == before);
                tree.swap(some, other);
                break;
            }
            case 3: {
                const Layout before = tree;
                // The low three bits of arg give the length and bits 3 to 7 the steps, reused from
                // bit 3 after five. Arg 43 gives the path 1, 0, 1 and the ratio 43/255.
                std::vector<std::uint64_t> path;
                for (int bit = 0; bit < (arg & 7); ++bit)
                    path.push_back((arg >> (3 + bit % 5)) & 1);
                // A step of 2 names neither child.
                if (op & 0x40) path.push_back(2);
                auto resized = tree.resize(path, arg / 255.0);
                // A refused resize must not leave a partial change.
                if (!resized.ok()) check(tree == before);
                break;
            }
            default: {
                const Layout before = tree;
                check(!tree.split("absent", "never", axis));
                check(tree == before);
                check(!tree.contains("absent"));
                break;
            }
        }
        int depth = 0;
        std::vector<std::string> found = leaves(tree, depth);
        std::sort(found.begin(), found.end());
        std::vector<std::string> expected = panes;
        std::sort(expected.begin(), expected.end());
        check(found == expected);
        check(tree.contains(panes.back()));
    }
    int depth = 0;
    leaves(tree, depth);
    // 256 splits in a chain reach depth 257, so trees deeper than json::kMaxDepth skip the JSON
    // check.
    if (depth <= json::kMaxDepth) check_round_trip(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto read = events::parse_layout(text); read.ok()) check_round_trip(*read);
    run_operations(data, size);
    return 0;
}
