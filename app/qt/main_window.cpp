/*
 * Puts one RootView at the centre of the main window and keeps the window's translucency in step
 * with the workspace's style: the constructor runs configure() once, and each
 * windowSettingsChanged signal runs it again.
 */
#include "app/qt/main_window.h"

#include "app/qt/command_menus.h"
#include "app/qt/root_view.h"
#include "app/qt/workspace.h"

namespace app {

MainWindow::MainWindow(Workspace& ws, DaemonClient& daemon, const PaneTerminalHosting& hosting, QWidget* parent)
    : QMainWindow(parent), ws_(ws) {
    setWindowTitle(QStringLiteral("Orvane"));
    resize(1280, 800);
    setMinimumSize(760, 480);
    root_ = new RootView(ws_, daemon, hosting, this);
    setCentralWidget(root_);
    menus_ = new CommandMenus(*this, ws_);
    connect(&ws_, &Workspace::windowSettingsChanged, this, [this] { configure(); });
    configure();
}

void MainWindow::configure() {
    // Below full opacity the desktop shows through the backdrop.
    const bool translucent = ws_.style().windowOpacity < 1;
    // Set only on a change, so a signal that moves the opacity from 0.9 to 0.8 leaves the
    // attribute alone.
    if (testAttribute(Qt::WA_TranslucentBackground) != translucent) setAttribute(Qt::WA_TranslucentBackground, translucent);
}

}  // namespace app
