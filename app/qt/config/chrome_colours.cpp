#include "app/qt/config/chrome_colours.h"

#include <QPalette>
#include <QWidget>

#include "app/core/agents/status_glyphs.h"
#include "app/core/config/colour_contrast.h"
#include "app/core/config/theme.h"
#include "app/qt/config/theme_colours.h"

namespace app {

ChromeColours ChromeColours::of(const Workspace& ws) {
    const bool dark = showsDark(ws);
    const ThemeState& s = Theme::state();
    return {qcolor(Theme::ink(s, dark)),       qcolor(Theme::inkSoft(s, dark)), qcolor(Theme::activeTab(s, dark)),
            qcolor(Theme::paneStroke(s, dark)), qcolor(Theme::accent(s)),       qcolor(Theme::background(s, dark))};
}

QColor ChromeColours::statusText(const std::optional<std::string>& state) const {
    if (!state) return inkSoft;
    const auto c = statusDotColour(*state);
    if (!c) return inkSoft;
    // The working amber is 1.5:1 on a light ground: a word in it is shaded,
    // its hue kept, as the soft ink is raised.
    const Rgba ground = rgbaOf(background);
    Rgba text = *c;
    for (const Rgba& under : {ground, composited(rgbaOf(activeTab), ground)})
        text = shadedToRead(text, under, Theme::kLeastTextContrast);
    return qcolor(text);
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
