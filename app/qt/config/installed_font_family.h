// Which installed font family a name in the settings stands for, asked of
// fontconfig, which the terminals draw with: the configuration file's notice
// for a family that is not installed and the panes' font give one answer.
#pragma once

#include <optional>
#include <string>

namespace app {

// The installed family `name` names, as the font names itself ("DejaVu Sans
// Mono" for "dejavu sans mono": fontconfig compares family names without
// regard to case); none when no font of that family is installed, which is
// also the answer for a generic name such as "monospace".
std::optional<std::string> installedFontFamily(const std::string& name);

// The family fontconfig draws `pattern` with (a generic name such as
// "monospace" comes to an installed family); `pattern` itself when it
// finds nothing.
std::string drawnFontFamily(const std::string& pattern);

}  // namespace app
