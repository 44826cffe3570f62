// The chrome colours of app/core/config/theme.h as Qt colours, for the appearance
// the window shows.
#pragma once

#include <QColor>

#include "app/core/config/terminal_colours.h"

namespace app {

class Workspace;

QColor qcolor(const Rgba& c);
Rgba rgbaOf(const QColor& c);
QColor withAlpha(QColor c, double alpha);
// The window shows dark colours: the user's explicit choice, else the
// desktop's palette.
bool showsDark(const Workspace& ws);

}  // namespace app
