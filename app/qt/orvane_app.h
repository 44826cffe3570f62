// The application's objects, made once and joined: the application
// delegate (launch, update checks, settings window), the daemon link over
// the client, the terminal store and its pane views, the user's settings,
// the background picture's files, the workspace store, and the main window
// that shows them.
#pragma once

#include <memory>
#include <string>

#include "app/core/daemon_link.h"
#include "app/core/terminal_store.h"
#include "app/qt/app_services.h"
#include "app/qt/pane_view.h"
#include "app/qt/workspace.h"

namespace app {

class AppDelegate;
class BackgroundImageStore;
class DaemonClient;
class MainWindow;
class PaneTerminalBridge;

class OrvaneApp {
  public:
    // Starts the client (which finds or starts the daemon) through the store.
    OrvaneApp(DaemonClient& client, std::string home);
    ~OrvaneApp();

    Workspace& workspace() { return *ws_; }
    TerminalStore& terminals() { return *terminals_; }
    MainWindow& window() { return *window_; }
    AppServices& services() { return services_; }
    AppDelegate& delegate() { return *delegate_; }

  private:
    std::unique_ptr<AppDelegate> delegate_;
    std::string home_;
    CoreDaemonLink link_;
    std::shared_ptr<PaneTerminalBridge> bridge_;
    std::unique_ptr<TerminalStore> terminals_;
    AppServices services_;
    std::unique_ptr<BackgroundImageStore> background_;
    std::unique_ptr<Workspace> ws_;
    PaneTerminalHosting hosting_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QObject> imagePaste_;
    std::unique_ptr<QObject> schemeWatch_;
};

}  // namespace app
