// The payload of dragging a pane by its header onto another pane: a JSON
// object whose one string member `id` names the dragged pane, under the
// content type "dev.orvane.pane" and no other, so it drops only on panes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/core/workspace/tab.h"

namespace app {

struct PaneDrag {
    std::string id;

    static constexpr std::string_view kContentType = "dev.orvane.pane";

    std::string encode() const;
    // None unless the text is an object with a string member `id`; other
    // members are ignored.
    static std::optional<PaneDrag> decode(std::string_view text);
};

// Whether a pane (`target`) takes a dropped pane: never the side peek or a
// floating pane, never itself, and only a pane still tiled in the selected
// tab (it may have been closed, hidden or floated during the drag).
bool paneDropAccepted(const std::optional<PaneDrag>& dragged, const std::string& target, bool targetIsPeek,
                      bool targetFloating, const Tab& selected);

}  // namespace app
