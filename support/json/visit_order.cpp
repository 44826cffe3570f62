/*
 * Fills the caller's vector with pointers into an object's member list, so they hold only while
 * that list is unchanged. Objects with a position or with strictly rising keys skip the sort.
 */
#include "support/json/visit_order.h"

#include <algorithm>

namespace json::detail {

void visit_order(const Value& object, std::vector<const Member*>& out) {
    out.clear();
    const std::vector<Member>& members = object.as_object().members();
    out.reserve(members.size());
    for (const Member& m : members)
        out.push_back(&m);
    if (object.has_position()) return;
    bool sorted = true;
    for (std::size_t i = 1; i < members.size() && sorted; ++i) {
        // Strict, so a repeated key also counts as unsorted and reaches the step that drops it.
        sorted = members[i - 1].key < members[i].key;
    }
    if (sorted) return;
    std::stable_sort(out.begin(), out.end(),
                     [](const Member* a, const Member* b) { return a->key < b->key; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i + 1 < out.size() && out[i + 1]->key == out[i]->key) continue;
        out[kept++] = out[i];
    }
    out.resize(kept);
}

}  // namespace json::detail
