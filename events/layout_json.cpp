#include "events/layout.h"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "support/json/json.h"

namespace events {
namespace {

constexpr std::string_view kTypes[] = {"block", "split"};

const json::Variants<Axis>& axes() {
    static const json::Variants<Axis> variants(
        {{"horizontal", Axis::Horizontal}, {"vertical", Axis::Vertical}}, "enum Axis");
    return variants;
}

// Parsed text can nest a layout no deeper than the parser allows; the limit
// matters for values built in code, which reach here without that check.
Result<Layout> read_node(const json::Value& value, int depth) {
    if (depth > json::kMaxDepth) return fail("recursion limit exceeded");
    auto tag = json::read_tag(value, "type", kTypes, "internally tagged enum Layout");
    if (!tag.ok()) return tag.error();

    if (*tag == 0) {
        std::string id;
        json::StructReader r("Block");
        r.skip("type");
        r.required("block_id", id);
        ORVANE_TRY(r.read(value));
        return Layout(std::move(id));
    }

    Axis axis = Axis::Horizontal;
    double ratio = 0;
    std::optional<Layout> first;
    std::optional<Layout> second;
    auto child = [depth](const json::Value& v) { return read_node(v, depth + 1); };
    json::StructReader r("Split");
    r.skip("type");
    r.required("axis", axis, read_axis);
    r.required("ratio", ratio);
    r.required("first", first, child);
    r.required("second", second, child);
    ORVANE_TRY(r.read(value));
    return Layout(axis, ratio, std::move(*first), std::move(*second));
}

}  // namespace

Result<Axis> read_axis(const json::Value& value) {
    return axes().read(value);
}

// Both writers walk the tree with an explicit stack, as the tree operations
// do, so a deep tree cannot exhaust the thread's stack here either.

json::Value to_value(const Layout& layout) {
    struct Step {
        const Layout* node;
        bool children_done;
    };
    std::vector<Step> todo{{&layout, false}};
    std::vector<json::Value> done;  // finished subtrees, first before second
    while (!todo.empty()) {
        Step& step = todo.back();
        const Layout& node = *step.node;
        if (const Layout::Block* leaf = node.as_block()) {
            json::Object o;
            o.append("block_id", leaf->block_id);
            o.append("type", "block");
            done.emplace_back(std::move(o));
            todo.pop_back();
            continue;
        }
        const Layout::Split& split = *node.as_split();
        if (!step.children_done) {
            step.children_done = true;
            todo.push_back({split.second.get(), false});
            todo.push_back({split.first.get(), false});
            continue;
        }
        json::Value second = std::move(done.back());
        done.pop_back();
        json::Value first = std::move(done.back());
        done.pop_back();
        json::Object o;  // built in ascending key order: already the value form
        o.append("axis", axis_name(split.axis));
        o.append("first", std::move(first));
        o.append("ratio", split.ratio);
        o.append("second", std::move(second));
        o.append("type", "split");
        done.emplace_back(std::move(o));
        todo.pop_back();
    }
    return std::move(done.back());
}

void write_text(const Layout& layout, std::string& out) {
    // Either a subtree still to write or a literal that closes part of one.
    std::vector<std::variant<const Layout*, const char*>> todo{&layout};
    while (!todo.empty()) {
        auto item = todo.back();
        todo.pop_back();
        if (const char* const* literal = std::get_if<const char*>(&item)) {
            out += *literal;
            continue;
        }
        const Layout& node = *std::get<const Layout*>(item);
        if (const Layout::Block* leaf = node.as_block()) {
            out += R"({"type":"block","block_id":)";
            json::write_string(leaf->block_id, out);
            out += '}';
            continue;
        }
        const Layout::Split& split = *node.as_split();
        out += R"({"type":"split","axis":)";
        json::write_string(axis_name(split.axis), out);
        out += R"(,"ratio":)";
        json::write_double(split.ratio, out);
        out += R"(,"first":)";
        todo.push_back("}");
        todo.push_back(split.second.get());
        todo.push_back(R"(,"second":)");
        todo.push_back(split.first.get());
    }
}

Result<Layout> read_layout(const json::Value& value) {
    return read_node(value, 1);
}

Result<Layout> parse_layout(std::string_view text) {
    return json::read_text(text, read_layout);
}

}  // namespace events
