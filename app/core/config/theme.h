// The window chrome's colours: a fixed light and dark palette, or, while a
// terminal colour set is in force, the terminal's own foreground,
// background and cursor, so the whole window takes on the theme.
//
// The two settable values are process-wide and belong to the main thread;
// the workspace store writes them and views read every colour when they draw.
#pragma once

#include <cstdint>
#include <optional>

#include "app/core/config/ghostty_settings.h"
#include "app/core/config/terminal_colours.h"

namespace app {

struct ThemeState {
    std::optional<GhosttyColors> imported;
    std::optional<std::uint32_t> customAccent;  // the configuration's accent-color
};

class Theme {
  public:
    // The contrast the chrome's texts keep on what they are drawn on at the
    // least: 3:1, with a margin for the rounding of drawn pixels (a small
    // glyph's stems seldom cover a whole pixel: a directory in an ink of
    // 3.1:1 measured 2.96:1 from its pixels, a 10-pixel line in one of 3.3:1
    // 2.94:1).
    static constexpr double kLeastTextContrast = 3.5;
    // And what the strongest pixel of a small text's glyphs, which shows
    // only part of the ink, keeps at the least.
    static constexpr double kLeastShownContrast = 3.0;
    // A symbol drawn as a glyph (an icon, a chevron) is made out by its
    // shape: its strongest pixel keeps this much.
    static constexpr double kLeastSymbolContrast = 2.4;

    static ThemeState& state();

    // 0xRRGGBB; bits above the low 24 are ignored.
    static Rgba convert(std::uint32_t value, double alpha = 1.0);

    static Rgba defaultBackground(bool dark);
    static Rgba defaultInk(bool dark);
    static Rgba defaultInkSoft(bool dark);
    static Rgba defaultActiveTab(bool dark);
    static Rgba defaultPaneTint(bool dark);
    static Rgba defaultPaneStroke(bool dark);

    // Each computed afresh from `s` for the given appearance.
    static Rgba background(const ThemeState& s, bool dark);
    static Rgba paneTint(const ThemeState& s, bool dark);
    // The theme's background, or white or black where that does not read on
    // the accent.
    static Rgba onAccent(const ThemeState& s);
    static Rgba ink(const ThemeState& s, bool dark);
    // The foreground's opacity in the soft ink: 0.62, or more for a theme
    // whose text would read under 3:1 on its background at that.
    static double softInkOpacity(const ThemeState& s, bool dark);
    static Rgba inkSoft(const ThemeState& s, bool dark);
    static Rgba activeTab(const ThemeState& s, bool dark);
    static Rgba paneStroke(const ThemeState& s, bool dark);
    static Rgba accent(const ThemeState& s);

    static std::optional<Rgba> importedForeground(const ThemeState& s, double alpha = 1.0);
    static std::optional<Rgba> importedBackground(const ThemeState& s);
};

}  // namespace app
