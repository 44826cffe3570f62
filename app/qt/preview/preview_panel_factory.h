// What the root view shows as the preview panel. The app installs the web
// preview panel (its own library, the only one that links the web engine);
// without it, an empty card.
#pragma once

#include <QWidget>

#include <functional>

namespace app {

class Workspace;

using PreviewPanelFactory = std::function<QWidget*(Workspace& ws, QWidget* parent)>;

// Process-wide, set once at start-up before the window is made.
PreviewPanelFactory& previewPanelFactory();

}  // namespace app
