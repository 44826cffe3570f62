// The one main window "Orvane": the root view, the menus, the size limits,
// and the window's translucency while the window opacity is below 1.
#pragma once

#include <QMainWindow>

#include "app/qt/panes/pane_view.h"

namespace app {

class CommandMenus;
class DaemonClient;
class RootView;
class Workspace;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    MainWindow(Workspace& ws, DaemonClient& daemon, const PaneTerminalHosting& hosting, QWidget* parent = nullptr);
    RootView& root() { return *root_; }
    CommandMenus& menus() { return *menus_; }

  private:
    void configure();
    void setTranslucent(bool translucent);

    Workspace& ws_;
    RootView* root_;
    CommandMenus* menus_;
};

}  // namespace app
