// The chrome colours one drawing of the agent views uses, read once from the
// theme for the appearance the window shows.
#pragma once

#include <QColor>

#include <optional>
#include <string>
#include <vector>

#include "app/core/config/colour_contrast.h"
#include "app/core/config/terminal_colours.h"

class QWidget;

namespace app {

class Workspace;

// How strongly the window's background picture shows over its backdrop.
constexpr double kBackgroundPictureOpacity = 0.24;

// Every text the chrome draws takes its ink through `on` (the rule of
// `inkToRead`): the design's shade where it reads 3:1 on what it is drawn
// on, else the nearest shade that does.
struct ChromeColours {
    QColor ink, inkSoft, activeTab, paneStroke, accent, background;
    // What the window's backdrop may show: its colour, and with a picture
    // behind, that colour under the picture's black and its white.
    std::vector<Rgba> grounds;

    static ChromeColours of(const Workspace& ws);
    // `design` as it must be drawn on `fills` laid, in order, over the
    // backdrop: a card, a selected row's fill.
    QColor on(const QColor& design, const std::vector<QColor>& fills = {}) const;
    // The backdrop's grounds with `fills` laid over them, in order.
    std::vector<Rgba> groundsUnder(const std::vector<QColor>& fills) const;
    // A state word's status colour, darkened or lightened as far as it needs
    // to read on the background and on the selected tab's fill; the soft ink
    // outside the table.
    QColor statusText(const std::optional<std::string>& state, const std::vector<QColor>& fills = {}) const;
};

// The window's backdrop where no picture shows, as the root view paints it
// once any ease has ended: the window's material (`material`, the window
// palette's), the theme's background at 0.4, the workspace's colour at 0.88.
QColor plainBackdrop(const Workspace& ws, const QColor& material);

// `c` at `opacity` times its own alpha.
QColor withOpacity(QColor c, double opacity);
// `design` on each of `grounds`, by the rule of `inkToRead`; for a small
// text, as its glyphs show it (`glyphsShown`).
QColor inkOn(const QColor& design, const std::vector<Rgba>& grounds, const GlyphsShown& shown = {});

// A label's text colour through its palette: style sheets would send every
// widget below through the slow style-sheet style, and lists rebuild often.
void setTextColour(QWidget* widget, const QColor& colour);
// No background of its own: what is behind shows through.
void setClearBackground(QWidget* widget);

}  // namespace app
