// Whether the settings window is drawn dark: an imported colour set's
// background decides by its luminance (0.299 R + 0.587 G + 0.114 B below
// 128 is dark); without one the appearance mode does, and "follow the
// system" leaves it to the desktop.
#pragma once

#include <cstdint>
#include <optional>

namespace app {

// None: follow the desktop.
std::optional<bool> settingsSchemeDark(std::optional<std::uint32_t> importedBackground,
                                       std::optional<bool> appearanceDark);

}  // namespace app
