// The app's own images, built into the program: the application icon (the
// one the desktop entry names) and the update star.
#pragma once

#include <QIcon>

namespace app {

// The icon theme's "orvane" when installed, else the built-in picture.
QIcon appIcon();
// Null when the picture cannot be read.
QIcon orvaneStar();

}  // namespace app
