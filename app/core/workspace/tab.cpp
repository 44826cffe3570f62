/*
 * Copies a window snapshot into the tab record and answers questions about its panes, docked or
 * floating.
 */
#include "app/core/workspace/tab.h"

#include <algorithm>

namespace app {

Tab Tab::from(const WindowSnapshot& window) {
    Tab t;
    t.id = window.windowID;
    t.label = window.label;
    t.layout = window.layout;
    t.focus = window.selectedBlock;
    // Only the fact of a zoom is kept; the zoomed pane's id is not.
    t.zoomed = window.zoomedBlock.has_value();
    // A window without a floating list is treated like one with an empty list.
    t.floating = window.floating.value_or(std::vector<FloatingPane>{});
    return t;
}

std::vector<std::string> Tab::panes() const {
    std::vector<std::string> out = layout.panes();
    for (const FloatingPane& f : floating) out.push_back(f.blockID);
    return out;
}

bool Tab::isFloating(const std::string& blockID) const {
    return std::any_of(floating.begin(), floating.end(),
                       [&](const FloatingPane& f) { return f.blockID == blockID; });
}

}  // namespace app
