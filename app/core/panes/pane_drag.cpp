/*
 * Carries a pane's id through a drag as JSON and decides on the receiving side whether the drop
 * counts. Text that fails to decode becomes an empty optional, which the drop check refuses.
 */
#include "app/core/panes/pane_drag.h"

#include <algorithm>

#include "support/json/parser.h"
#include "support/json/value.h"
#include "support/json/writer.h"

namespace app {

std::string PaneDrag::encode() const {
    json::Object o;
    o.append("id", id);
    return json::write(json::Value(std::move(o)));
}

std::optional<PaneDrag> PaneDrag::decode(std::string_view text) {
    auto value = json::parse(text);
    if (!value.ok() || !value->is_object()) return std::nullopt;
    // Points into the parsed value, so the id is copied out while that value is alive.
    const json::Value* id = value->find("id");
    if (!id || !id->is_string()) return std::nullopt;
    return PaneDrag{id->as_string()};
}

bool paneDropAccepted(const std::optional<PaneDrag>& dragged, const std::string& target, bool targetIsPeek,
                      bool targetFloating, const Tab& selected) {
    if (targetIsPeek || targetFloating || !dragged || dragged->id == target) return false;
    const auto tiled = selected.layout.panes();
    return std::find(tiled.begin(), tiled.end(), dragged->id) != tiled.end();
}

}  // namespace app
