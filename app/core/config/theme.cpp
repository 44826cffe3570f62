#include "app/core/config/theme.h"

#include "app/core/config/colour_contrast.h"

namespace app {
namespace {

// The soft ink's opacity over a theme's background. A theme whose own text
// is faint (Solarized Light's foreground is 4.1:1 on its background) would
// put the soft ink near 2:1 at that opacity, so such a theme's soft ink is
// drawn stronger, only as far as it needs.
constexpr double kSoftInkOpacity = 0.62;

Rgba rgb(double r, double g, double b, double a = 1.0) { return Rgba{r, g, b, a}; }

Rgba pick(bool dark, Rgba light, Rgba darkColour) { return dark ? darkColour : light; }

}  // namespace

ThemeState& Theme::state() {
    static ThemeState shared;
    return shared;
}

Rgba Theme::convert(std::uint32_t value, double alpha) {
    return Rgba{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, alpha};
}

Rgba Theme::defaultBackground(bool dark) { return pick(dark, rgb(0.90, 0.92, 0.94), rgb(0.08, 0.11, 0.14)); }
Rgba Theme::defaultInk(bool dark) { return pick(dark, rgb(0.16, 0.18, 0.21), rgb(0.90, 0.93, 0.95)); }
Rgba Theme::defaultInkSoft(bool dark) { return pick(dark, rgb(0.45, 0.46, 0.48), rgb(0.62, 0.70, 0.74)); }
Rgba Theme::defaultActiveTab(bool dark) { return pick(dark, rgb(1, 1, 1), rgb(0.22, 0.28, 0.32)); }
Rgba Theme::defaultPaneTint(bool dark) { return pick(dark, rgb(1, 1, 1), rgb(0.13, 0.17, 0.20)); }
Rgba Theme::defaultPaneStroke(bool dark) { return pick(dark, rgb(1, 1, 1, 0.75), rgb(1, 1, 1, 0.15)); }

std::optional<Rgba> Theme::importedForeground(const ThemeState& s, double alpha) {
    if (!s.imported || !s.imported->foreground) return std::nullopt;
    return convert(*s.imported->foreground, alpha);
}

std::optional<Rgba> Theme::importedBackground(const ThemeState& s) {
    if (!s.imported || !s.imported->background) return std::nullopt;
    return convert(*s.imported->background);
}

Rgba Theme::background(const ThemeState& s, bool dark) {
    return importedBackground(s).value_or(defaultBackground(dark));
}
Rgba Theme::paneTint(const ThemeState& s, bool dark) { return importedBackground(s).value_or(defaultPaneTint(dark)); }
Rgba Theme::onAccent(const ThemeState& s) {
    const std::optional<Rgba> ground = importedBackground(s);
    if (!ground) return rgb(1, 1, 1);
    // A theme whose cursor is near its background in lightness (Apprentice's
    // grey on near-black) would put its selected rows' text under 3:1.
    const Rgba under = accent(s);
    if (contrastRatio(*ground, under) >= kLeastTextContrast) return *ground;
    return isDarkSurface(under) ? rgb(1, 1, 1) : rgb(0, 0, 0);
}
Rgba Theme::ink(const ThemeState& s, bool dark) { return importedForeground(s).value_or(defaultInk(dark)); }
double Theme::softInkOpacity(const ThemeState& s, bool dark) {
    const std::optional<Rgba> ink = importedForeground(s);
    if (!ink) return kSoftInkOpacity;
    const Rgba ground = background(s, dark);
    // The selected tab's colour is the strongest fill soft text sits on: a
    // tab's badge takes it at 0.6, a selected agent's row on its selected
    // card at 0.55 twice over.
    const Rgba fill = activeTab(s, dark);
    const Rgba design{ink->red, ink->green, ink->blue, kSoftInkOpacity};
    return inkToRead(design, {ground, composited(fill, ground)}, kLeastTextContrast).alpha;
}

Rgba Theme::inkSoft(const ThemeState& s, bool dark) {
    return importedForeground(s, softInkOpacity(s, dark)).value_or(defaultInkSoft(dark));
}
Rgba Theme::activeTab(const ThemeState& s, bool dark) {
    return importedForeground(s, 0.16).value_or(defaultActiveTab(dark));
}
Rgba Theme::paneStroke(const ThemeState& s, bool dark) {
    return importedForeground(s, 0.14).value_or(defaultPaneStroke(dark));
}

Rgba Theme::accent(const ThemeState& s) {
    if (s.customAccent) return convert(*s.customAccent);
    if (s.imported) {
        if (s.imported->cursor) return convert(*s.imported->cursor);
        if (auto it = s.imported->palette.find(4); it != s.imported->palette.end()) return convert(it->second);
    }
    return rgb(0.45, 0.58, 0.92);
}

}  // namespace app
