/*
 * Loads the theme's colours and lays the file's own terminal settings over them. A theme that
 * fails to load leaves those settings in force beside an error, while unresolved names merely add
 * a notice.
 */
#include "app/core/config/terminal_config.h"

#include <algorithm>

namespace app {

// Taking the larger colour count keeps a colour set for both appearances from counting twice: 3
// light, 5 dark and a font size make 6.
int terminalSettingsCount(const GhosttyTerminalSettings& s) {
    return int(s.fontFamily.has_value()) + int(s.fontSize.has_value()) + int(s.cursorStyle.has_value()) +
           int(s.cursorBlink.has_value()) + std::max(s.light.count(), s.dark.count());
}

TerminalConfigResolution resolveTerminalConfig(const OrvaneConfig& config,
                                               const std::optional<std::string>& previewedTheme,
                                               const GhosttyConfigLoader& loader) {
    TerminalConfigResolution out;
    GhosttyTerminalSettings settings = config.terminal;
    const std::optional<std::string>& theme = previewedTheme ? previewedTheme : config.theme;
    if (theme) {
        Result<ThemeColours> colours = loader.themeColors(*theme);
        if (!colours.ok()) {
            out.error = colours.message();
        } else {
            // Just the colours are filled in, so fonts and cursor shape can come from the file
            // alone.
            GhosttyTerminalSettings themed;
            themed.light = colours->light;
            themed.dark = colours->dark;
            settings = themed.applying(config.terminal);
            if (!colours->unresolved.empty()) {
                std::string names;
                for (const std::string& name : colours->unresolved) names += (names.empty() ? "" : ", ") + name;
                out.notice = "Theme not found: " + names;
            }
        }
    }
    if (terminalSettingsCount(settings) > 0) out.settings = std::move(settings);
    return out;
}

}  // namespace app
