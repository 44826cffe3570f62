/*
 * Converts between Rgba and QColor, scales a colour's alpha, and settles whether a window shows
 * dark colours from the workspace's appearance or, when that follows the system, from the
 * application palette.
 */
#include "app/qt/config/theme_colours.h"

#include <QGuiApplication>
#include <QPalette>

#include "app/qt/workspace/workspace.h"

namespace app {

QColor qcolor(const Rgba& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

Rgba rgbaOf(const QColor& c) { return Rgba{c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }

QColor withAlpha(QColor c, double alpha) {
    // Scales the alpha the colour already has: 0.5 times 0.1 gives 0.05.
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

bool showsDark(const Workspace& ws) {
    switch (ws.appearance()) {
        case AppearanceMode::light: return false;
        case AppearanceMode::dark: return true;
        case AppearanceMode::system: break;
    }
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5;
}

}  // namespace app
