// The window and pane style of the configuration file, with its defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app {

struct OrvaneStyle {
    double windowOpacity = 1.0;
    double paneGap = 8;
    std::optional<double> panePadding;
    double paneCornerRadius = 14;
    double unfocusedPaneOpacity = 0.7;
    double sidebarWidth = 194;
    bool sidebarOnRight = false;
    // "right", "left", "down" or "up": where a tab's back tiles stack.
    std::string tabIconStack = "right";
    std::optional<std::uint32_t> accent;  // 0xRRGGBB

    friend bool operator==(const OrvaneStyle&, const OrvaneStyle&) = default;
};

}  // namespace app
