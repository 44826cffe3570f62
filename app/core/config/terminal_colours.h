// How every pane terminal looks: font, cursor and colours for light and dark
// appearance, from the imported settings with the configuration file's laid
// over them; and the colour record the app publishes to the daemon.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "app/core/config/appearance.h"
#include "app/core/config/ghostty_settings.h"

namespace app {

// A colour as a view draws it: sRGB channels in 0..1.
struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;

    static Rgba of(Colour rgb, double alpha = 1.0);
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

using Palette = std::array<Colour, 16>;

// The terminal's own 16 colours of each appearance, before overrides.
const Palette& builtinPalette(bool dark);

// The imported settings (or none) with the configuration file's on top.
GhosttyTerminalSettings effectiveSettings(const std::optional<GhosttyTerminalSettings>& imported,
                                          const std::optional<GhosttyTerminalSettings>& configured);

struct ViewFont {
    std::optional<std::string> family;  // none: the monospaced system font
    double size = 13;
    friend bool operator==(const ViewFont&, const ViewFont&) = default;
};

struct ViewColours {
    Palette palette{};
    // The default background is transparent, so whatever lies behind the
    // pane shows through cells without a background of their own.
    Rgba background{0, 0, 0, 0};
    Rgba foreground;
    Rgba caret;
    Rgba selectionBackground;
    Rgba selectionForeground;
    friend bool operator==(const ViewColours&, const ViewColours&) = default;
};

ViewFont viewFont(const GhosttyTerminalSettings& effective);
// The palette of one appearance: built in, with overrides 0..15 applied.
Palette palette(const GhosttyTerminalSettings& effective, bool dark);
ViewColours viewColours(const GhosttyTerminalSettings& effective, bool dark);
// What other clients are told; `dark` picks the set regardless of the app's
// current appearance.
MacAppearance::Colors resolvedColors(const GhosttyTerminalSettings& effective, bool dark,
                                     std::optional<Colour> accent);

}  // namespace app
