// The chrome colours one drawing of the agent views uses, read once from the
// theme for the appearance the window shows.
#pragma once

#include <QColor>

#include <optional>
#include <string>

class QWidget;

namespace app {

class Workspace;

struct ChromeColours {
    QColor ink, inkSoft, activeTab, paneStroke, accent, background;

    static ChromeColours of(const Workspace& ws);
    // A state word's status colour, darkened or lightened as far as it needs
    // to read on the background and on the selected tab's fill; the soft ink
    // outside the table.
    QColor statusText(const std::optional<std::string>& state) const;
};

// A label's text colour through its palette: style sheets would send every
// widget below through the slow style-sheet style, and lists rebuild often.
void setTextColour(QWidget* widget, const QColor& colour);
// No background of its own: what is behind shows through.
void setClearBackground(QWidget* widget);

}  // namespace app
