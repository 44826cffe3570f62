// The app's item in the desktop's tray: its icon and tooltip say whether
// the local server runs and is current, and its menu holds the server's
// state, the way to finish an update, whether it is open to the tailnet,
// Reconnect, the version, update checks, Settings and Quit. It changes
// nothing in the daemon but the client's connection ("Reconnect").
#pragma once

#include <QIcon>
#include <QObject>

#include <functional>
#include <optional>

#include "app/core/server/server_menu.h"
#include "app/core/settings/settings_pane.h"

class QMenu;
class QSystemTrayIcon;

namespace app {

class AppDelegate;
class DaemonClient;
class UserDefaults;

class ServerTray : public QObject {
    Q_OBJECT
  public:
    ServerTray(DaemonClient& daemon, UserDefaults& defaults, AppDelegate& app,
               QObject* parent = nullptr);
    ~ServerTray() override;

    // Shows the item where the desktop has a tray; false when it has none.
    bool show();
    QSystemTrayIcon& icon() { return *tray_; }
    QMenu& menu() { return *menu_; }
    ServerMenuLabel label() const { return label_; }
    // Opens the settings window, first on `pane` when one is given.
    void openSettings(std::optional<SettingsPane> pane);
    // Quitting; the application's ordinary quit by default.
    std::function<void()> quit;

  private:
    void refresh();
    void rebuildMenu();
    QIcon iconFor(ServerMenuIcon icon) const;

    DaemonClient& daemon_;
    UserDefaults& defaults_;
    AppDelegate& app_;
    QSystemTrayIcon* tray_;
    QMenu* menu_;
    QIcon artwork_;
    ServerMenuLabel label_{ServerMenuIcon::server, {}};
};

}  // namespace app
