// The chrome colours one drawing of the agent views uses, read once from the
// theme for the appearance the window shows.
#pragma once

#include <QColor>

#include <optional>
#include <string>

namespace app {

class Workspace;

struct ChromeColours {
    QColor ink, inkSoft, activeTab, paneStroke, accent, background;

    static ChromeColours of(const Workspace& ws);
    // A state word's status colour; the soft ink outside the table.
    QColor status(const std::optional<std::string>& state) const;
};

}  // namespace app
