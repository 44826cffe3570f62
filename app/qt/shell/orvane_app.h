// The application's objects, made once and joined: the application
// delegate (launch, update checks, settings window), the daemon link over
// the client, the terminal store and its pane views, the user's settings,
// the background picture's files, the workspace store, and the main window
// that shows them.
#pragma once

#include <memory>
#include <string>

#include "app/core/client/daemon_link.h"
#include "app/core/server/lid_awake.h"
#include "app/core/server/phone_push.h"
#include "app/core/panes/terminal_store.h"
#include "app/qt/shell/app_services.h"
#include "app/qt/server/lid_awake_power.h"
#include "app/qt/server/phone_push_relay.h"
#include "app/qt/server/server_pane_services.h"
#include "app/qt/panes/pane_view.h"
#include "app/qt/workspace/workspace.h"

namespace app {

class AppDelegate;
class BackgroundImageStore;
class DaemonClient;
class MainWindow;
class PaneTerminalBridge;
class ServerTray;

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
    ServerTray& tray() { return *tray_; }
    LidAwake& lidAwake() { return *lid_; }

  private:
    void startPresence(DaemonClient& client);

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
    // The server's presence: phone pushes through the relay, staying awake
    // with the lid closed, the Server page's services, the tray item.
    QtPushRelay relay_{QtPushRelay::configuredRelay()};
    QtPushTimer pushTimer_;
    std::unique_ptr<PhonePush> phonePush_;
    LogindPower power_;
    std::unique_ptr<LidAwake> lid_;
    ServerPaneServices serverServices_;
    std::unique_ptr<ServerTray> tray_;
};

}  // namespace app
