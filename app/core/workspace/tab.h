// One tab of the current workspace as the store shows it.
#pragma once

#include <string>
#include <vector>

#include "app/core/client/event_snapshot.h"
#include "app/core/workspace/layout.h"

namespace app {

struct Tab {
    std::string id;
    std::string label;
    Layout layout = Layout::pane("");
    std::string focus;
    bool zoomed = false;
    std::vector<FloatingPane> floating;

    static Tab from(const WindowSnapshot& window);
    // What the store hands out when it has no valid selected tab: empty id and
    // focus, one leaf with an empty id.
    static Tab placeholder() { return Tab{}; }

    // Docked panes depth first, then the floating ones in order.
    std::vector<std::string> panes() const;
    bool isFloating(const std::string& blockID) const;
};

}  // namespace app
