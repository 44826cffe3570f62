/*
 * Builds, walks, reads, writes and compares the split tree. A node is a leaf exactly when it has
 * no children, and the other functions branch on that. Reading goes through the same two builders,
 * pane and split, so a tree that was read has the same shape as one made in code.
 */
#include "app/core/workspace/layout.h"

#include "app/core/client/json_value.h"
#include "support/json/errors.h"
#include "support/json/struct_reader.h"

namespace app {

Layout Layout::pane(std::string blockID) {
    Layout l;
    l.blockID_ = std::move(blockID);
    return l;
}

// Pushes exactly two children in order, which first() and second() rely on when they index without
// a check.
Layout Layout::split(Axis axis, double ratio, Layout first, Layout second) {
    Layout l;
    l.axis_ = axis;
    l.ratio_ = ratio;
    l.children_.reserve(2);
    l.children_.push_back(std::move(first));
    l.children_.push_back(std::move(second));
    return l;
}

namespace {
// For a split of A and a split of B and C, this gives A, B, C.
void collectPanes(const Layout& node, std::vector<std::string>& out) {
    if (node.isPane()) {
        out.push_back(node.blockID());
        return;
    }
    collectPanes(node.first(), out);
    collectPanes(node.second(), out);
}
}  // namespace

std::vector<std::string> Layout::panes() const {
    std::vector<std::string> out;
    collectPanes(*this, out);
    return out;
}

Result<Layout> Layout::read(const json::Value& value) {
    // The JSON reader bounds nesting, so this recursion is bounded too.
    std::string type;
    {
        // The type is read on its own first, because it decides which other fields are required.
        json::StructReader r("Layout");
        r.required("type", type);
        ORVANE_TRY(r.read(value));
    }
    if (type == "block") {
        std::string blockID;
        json::StructReader r("Layout");
        r.required("block_id", blockID);
        ORVANE_TRY(r.read(value));
        return pane(std::move(blockID));
    }
    if (type == "split") {
        Axis axis{};
        double ratio = 0;
        // These start as leaves with an empty id and are filled by the reader, which calls read
        // again for each child.
        Layout first, second;
        json::StructReader r("Layout");
        r.required("axis", axis, kAxisNames);
        r.required("ratio", ratio);
        r.required("first", first, &Layout::read);
        r.required("second", second, &Layout::read);
        ORVANE_TRY(r.read(value));
        return split(axis, ratio, std::move(first), std::move(second));
    }
    return fail("unknown layout node");
}

json::Value Layout::toJson() const {
    json::Object o;
    if (isPane()) {
        o.append("type", "block");
        o.append("block_id", blockID_);
    } else {
        o.append("type", "split");
        o.append("axis", kAxisNames.name(axis_));
        // Writes the ratio as it is held, with no clamping here.
        o.append("ratio", writeNumber(ratio_));
        o.append("first", first().toJson());
        o.append("second", second().toJson());
    }
    return o;
}

bool operator==(const Layout& a, const Layout& b) {
    if (a.isPane() != b.isPane()) return false;
    if (a.isPane()) return a.blockID_ == b.blockID_;
    // Ratios must match exactly, and comparing the child vectors runs this operator again on each
    // pair of children.
    return a.axis_ == b.axis_ && a.ratio_ == b.ratio_ && a.children_ == b.children_;
}

}  // namespace app
