// The symbols the views name (split, zoom, hide, …) drawn as characters of
// the desktop's fonts, so every button has a glyph without an icon theme.
#pragma once

#include <QString>

#include <string_view>

namespace app {

QString symbolGlyph(std::string_view symbol);

}  // namespace app
