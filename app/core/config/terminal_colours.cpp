/*
 * Turns terminal settings into the colours that are drawn and the colours that are published.
 * effectiveSettings merges the two sources first; the functions after it expect that merged result
 * and pick its light or dark set by `dark`. viewColours yields channels for drawing and
 * resolvedColors packed RGB, and both take their 16 colours from palette, so the two agree.
 */
#include "app/core/config/terminal_colours.h"

namespace app {
namespace {

constexpr Palette kLight = {0x2A2D35, 0xD04F5A, 0x479A3C, 0xB0832A, 0x2F78E0, 0xA064C8,
                            0x3F8F99, 0x8A8D93, 0x6B6F78, 0xE0707A, 0x62A072, 0xC49A40,
                            0x4F8FF0, 0xB490E0, 0x6CAEB6, 0xA0A3A8};
constexpr Palette kDark = {0x202831, 0xF07178, 0x9AD07F, 0xE5C07B, 0x80AAFF, 0xC79BF0,
                           0x70C8D8, 0xD7DCE2, 0x66737E, 0xFF8A8E, 0xB7E396, 0xF2D693,
                           0xA4BEFF, 0xDAB4FF, 0x94E0E9, 0xF5F7FA};
constexpr Colour kForegroundLight = 0x2A2D35;
constexpr Colour kForegroundDark = 0xD7DCE2;
constexpr Colour kBackgroundLight = 0xE6EBF0;
constexpr Colour kBackgroundDark = 0x141C24;
constexpr Colour kAccent = 0x7394EB;

const GhosttyColors& colourSet(const GhosttyTerminalSettings& s, bool dark) {
    return dark ? s.dark : s.light;
}

}  // namespace

// Bits above the lower 24 are ignored. 0xD04F5A gives red 208/255, about 0.816, green 79/255 and
// blue 90/255.
Rgba Rgba::of(Colour rgb, double alpha) {
    return Rgba{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                alpha};
}

const Palette& builtinPalette(bool dark) { return dark ? kDark : kLight; }

GhosttyTerminalSettings effectiveSettings(const std::optional<GhosttyTerminalSettings>& imported,
                                          const std::optional<GhosttyTerminalSettings>& configured) {
    return imported.value_or(GhosttyTerminalSettings{}).applying(configured);
}

ViewFont viewFont(const GhosttyTerminalSettings& effective) {
    return ViewFont{effective.fontFamily, effective.fontSize.value_or(13.0)};
}

Palette palette(const GhosttyTerminalSettings& effective, bool dark) {
    Palette p = builtinPalette(dark);
    // Override indices are signed and may lie outside the table; without the check below, such an
    // entry would write past the 16 colours.
    for (const auto& [index, colour] : colourSet(effective, dark).palette)
        if (index >= 0 && index < 16) p[static_cast<std::size_t>(index)] = colour;
    return p;
}

// A background set by the user is not carried over here: the view's background keeps its
// transparent default, while resolvedColors does report the set one.
ViewColours viewColours(const GhosttyTerminalSettings& effective, bool dark) {
    const GhosttyColors& set = colourSet(effective, dark);
    ViewColours c;
    c.palette = palette(effective, dark);
    const Colour foreground = set.foreground.value_or(dark ? kForegroundDark : kForegroundLight);
    c.foreground = Rgba::of(foreground);
    c.caret = Rgba::of(set.cursor.value_or(foreground));
    // A chosen selection colour is drawn at alpha 0.35 rather than opaque; with none chosen, a
    // fixed blue tint at 0.3 stands in.
    c.selectionBackground = set.selectionBackground ? Rgba::of(*set.selectionBackground, 0.35)
                                                    : Rgba{0.45, 0.6, 0.9, 0.3};
    c.selectionForeground = set.selectionForeground ? Rgba::of(*set.selectionForeground) : Rgba{};
    return c;
}

MacAppearance::Colors resolvedColors(const GhosttyTerminalSettings& effective, bool dark,
                                     std::optional<Colour> accent) {
    const GhosttyColors& set = colourSet(effective, dark);
    MacAppearance::Colors c;
    c.background = set.background.value_or(dark ? kBackgroundDark : kBackgroundLight);
    c.foreground = set.foreground.value_or(dark ? kForegroundDark : kForegroundLight);
    // The built-in palette is deliberately not consulted for the accent.
    std::optional<Colour> ownBlue;
    if (auto it = set.palette.find(4); it != set.palette.end()) ownBlue = it->second;
    // The first one present wins: the accent passed in, the cursor colour, an explicit override of
    // palette entry 4, then kAccent. With just `palette 4` set to 0x0000FF, the accent is
    // 0x0000FF.
    c.accent = accent ? *accent : set.cursor ? *set.cursor : ownBlue.value_or(kAccent);
    c.cursor = set.cursor.value_or(c.foreground);
    c.selection = set.selectionBackground;
    const Palette p = palette(effective, dark);
    c.palette.assign(p.begin(), p.end());
    return c;
}

}  // namespace app
