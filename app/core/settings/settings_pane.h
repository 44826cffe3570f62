// The pages of the settings window, in the order of its sidebar, and the one
// the window shows, kept in the user default "settingsPane".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/core/config/user_defaults.h"

namespace app {

enum class SettingsPane {
    general,
    server,
    appearance,
    themes,
    terminal,
    shortcuts,
    integrations,
    notifications,
    connections
};

struct SettingsPaneInfo {
    SettingsPane pane;
    std::string_view rawValue;
    std::string_view title;
    std::string_view symbol;
};

// Every page in sidebar order.
std::span<const SettingsPaneInfo> settingsPanes();
const SettingsPaneInfo& settingsPaneInfo(SettingsPane pane);
// Exactly the nine raw values, case-sensitive.
std::optional<SettingsPane> settingsPane(std::string_view rawValue);

inline constexpr const char* kSettingsPaneKey = "settingsPane";
// The stored page; anything else, or nothing, is the General page.
SettingsPane storedSettingsPane(const UserDefaults& defaults);
void storeSettingsPane(UserDefaults& defaults, SettingsPane pane);

}  // namespace app
