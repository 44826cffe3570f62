// The terminal settings the configuration file puts in force: its theme
// (or the theme being previewed) resolved to colours, with the file's own
// terminal settings laid over them.
#pragma once

#include <optional>
#include <string>

#include "app/core/config/ghostty_config_loader.h"
#include "app/core/config/orvane_config.h"

namespace app {

struct TerminalConfigResolution {
    // None when the settings set nothing: the terminals keep what lies below.
    std::optional<GhosttyTerminalSettings> settings;
    // A theme file that exists could not be read; the file's own settings
    // are in force without theme colours.
    std::optional<std::string> error;
    // "Theme not found: …" for names no theme file answered.
    std::optional<std::string> notice;
};

// How many settings a source brings: font family, font size, cursor shape,
// cursor blinking, and the larger colour count of its two colour sets. A
// source that only sets the cursor counts, so such a file is applied.
int terminalSettingsCount(const GhosttyTerminalSettings& settings);

TerminalConfigResolution resolveTerminalConfig(const OrvaneConfig& config,
                                               const std::optional<std::string>& previewedTheme,
                                               const GhosttyConfigLoader& loader);

}  // namespace app
