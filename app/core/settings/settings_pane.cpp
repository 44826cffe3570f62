/*
 * Maps settings pages between enum value, stored text and display data through one constant table.
 * Storing goes from enum to raw value by index, while loading searches by raw value and falls back
 * to the General page, so an outdated or damaged default still opens a page.
 */
#include "app/core/settings/settings_pane.h"

#include <array>

namespace app {
namespace {

// The row order must match the SettingsPane enum, because settingsPaneInfo() uses the enum's
// number as the index: connections is 8 and has to stay in the ninth row.
constexpr std::array<SettingsPaneInfo, 9> kPanes{{
    {SettingsPane::general, "general", "General", "gearshape"},
    {SettingsPane::server, "server", "Server", "server.rack"},
    {SettingsPane::appearance, "appearance", "Interface", "macwindow"},
    {SettingsPane::themes, "themes", "Themes", "paintpalette"},
    {SettingsPane::terminal, "terminal", "Terminal", "terminal"},
    {SettingsPane::shortcuts, "shortcuts", "Shortcuts", "command"},
    {SettingsPane::integrations, "integrations", "Integrations", "puzzlepiece.extension"},
    {SettingsPane::notifications, "notifications", "Notifications", "bell.badge"},
    {SettingsPane::connections, "connections", "Remote", "globe"},
}};

}  // namespace

std::span<const SettingsPaneInfo> settingsPanes() {
    return kPanes;
}

const SettingsPaneInfo& settingsPaneInfo(SettingsPane pane) {
    // There is no range check, so `pane` must be a declared enumerator.
    return kPanes[static_cast<std::size_t>(pane)];
}

std::optional<SettingsPane> settingsPane(std::string_view rawValue) {
    for (const SettingsPaneInfo& info : kPanes)
        if (info.rawValue == rawValue) return info.pane;
    return std::nullopt;
}

SettingsPane storedSettingsPane(const UserDefaults& defaults) {
    const std::optional<std::string> stored = defaults.string(kSettingsPaneKey);
    return stored ? settingsPane(*stored).value_or(SettingsPane::general) : SettingsPane::general;
}

void storeSettingsPane(UserDefaults& defaults, SettingsPane pane) {
    defaults.setString(kSettingsPaneKey, std::string(settingsPaneInfo(pane).rawValue));
}

}  // namespace app
