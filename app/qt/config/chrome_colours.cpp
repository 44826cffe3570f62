#include "app/qt/config/chrome_colours.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

#include "app/core/agents/status_glyphs.h"
#include "app/core/config/colour_contrast.h"
#include "app/core/config/theme.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/workspace/workspace.h"

namespace app {

ChromeColours ChromeColours::of(const Workspace& ws) {
    const bool dark = showsDark(ws);
    const ThemeState& s = Theme::state();
    ChromeColours c{qcolor(Theme::ink(s, dark)),        qcolor(Theme::inkSoft(s, dark)),
                    qcolor(Theme::activeTab(s, dark)),  qcolor(Theme::paneStroke(s, dark)),
                    qcolor(Theme::accent(s)),           qcolor(Theme::background(s, dark)),
                    {}};
    // The backdrop, which the theme's background mostly covers (what shows
    // of the window's material under it put a dark theme's soft ink under
    // 3:1 on a light desktop); a picture over it may darken or lighten any
    // spot under a text by its own strength.
    const QColor material = s.imported || ws.appearance() != AppearanceMode::system
                                ? qcolor(Theme::background(s, dark))
                                : QGuiApplication::palette().color(QPalette::Window);
    const Rgba ground = rgbaOf(plainBackdrop(ws, material));
    c.grounds.push_back(ground);
    if (ws.backgroundImageEnabled() && !ws.backgroundImage().isNull()) {
        const double strength = kBackgroundPictureOpacity * ws.style().windowOpacity;
        c.grounds.push_back(composited(Rgba{0, 0, 0, strength}, ground));
        c.grounds.push_back(composited(Rgba{1, 1, 1, strength}, ground));
    }
    c.ink = c.on(c.ink);
    // The soft ink sits on the selected tab's fill too.
    c.inkSoft = inkOn(c.inkSoft, [&] {
        std::vector<Rgba> all = c.grounds;
        for (const Rgba& g : c.groundsUnder({c.activeTab})) all.push_back(g);
        return all;
    }());
    return c;
}

QColor plainBackdrop(const Workspace& ws, const QColor& material) {
    const bool dark = showsDark(ws);
    // A material of the other appearance (a dark theme's window on a light
    // desktop) gives way to the default background of the one shown.
    Rgba ground = (material.lightnessF() < 0.5) == dark ? rgbaOf(material) : Theme::defaultBackground(dark);
    const Rgba background = Theme::background(Theme::state(), dark);
    ground = composited(Rgba{background.red, background.green, background.blue, 0.4}, ground);
    if (const auto& tint = ws.workspaceBackground()) ground = composited(Rgba::of(*tint, 0.88), ground);
    return qcolor(ground);
}

std::vector<Rgba> ChromeColours::groundsUnder(const std::vector<QColor>& fills) const {
    std::vector<Rgba> out;
    out.reserve(grounds.size());
    for (Rgba g : grounds) {
        for (const QColor& fill : fills) g = composited(rgbaOf(fill), g);
        out.push_back(g);
    }
    return out;
}

QColor ChromeColours::on(const QColor& design, const std::vector<QColor>& fills) const {
    return inkOn(design, groundsUnder(fills));
}

QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

QColor inkOn(const QColor& design, const std::vector<Rgba>& grounds, const GlyphsShown& shown) {
    return qcolor(inkToRead(rgbaOf(design), grounds, Theme::kLeastTextContrast, shown));
}

QColor ChromeColours::statusText(const std::optional<std::string>& state, const std::vector<QColor>& fills) const {
    const auto c = state ? statusDotColour(*state) : std::nullopt;
    // The working amber is 1.5:1 on a light ground: a word in it is shaded,
    // its hue kept, as the soft ink is raised.
    const QColor design = c ? qcolor(*c) : inkSoft;
    std::vector<Rgba> all = groundsUnder(fills);
    for (const Rgba& g : groundsUnder([&] {
             std::vector<QColor> more = fills;
             more.push_back(activeTab);
             return more;
         }()))
        all.push_back(g);
    return inkOn(design, all);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    // A widget takes its parent's background role, and with it the matching
    // text role: a label in a button (a sidebar row, an agent card) drew in
    // the palette's button text, the desktop's black under a dark theme.
    widget->setForegroundRole(QPalette::WindowText);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    widget->setPalette(pal);
}

void setClearBackground(QWidget* widget) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Base, Qt::transparent);
    widget->setPalette(pal);
    widget->setAutoFillBackground(false);
}

}  // namespace app
