// The app's own images: those built into the program (the application icon,
// which the desktop entry also names, and the update star), then image files
// in the resource folders.
#pragma once

#include <QIcon>
#include <optional>
#include <string>

namespace app {

// An image by name without its extension: the one built into the program
// (only when no subdirectory is given), else the first PNG, ICNS or SVG file
// of that name in the resource folders that reads as an image. Null when
// there is none.
QIcon resourceImage(const std::string& name, const std::optional<std::string>& subdirectory = std::nullopt);

// The icon theme's "orvane" when installed, else the app's own picture.
QIcon appIcon();
// Null when the picture cannot be read.
QIcon orvaneStar();

}  // namespace app
