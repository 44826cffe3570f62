/*
 * Keeps a system tray icon and its menu in step with the daemon connection. A change of the down
 * or stale state runs refresh(), which sets icon and tooltip and rebuilds the menu; opening the
 * menu rebuilds it too, to pick up the current setting. What the label and the entries are is
 * decided by serverMenuLabel() and serverMenuEntries(), and this code turns their results into Qt
 * objects. A chosen entry is passed on to the daemon client, the app delegate or the quit
 * callback.
 */
#include "app/qt/server/server_menu_tray.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include "app/core/shell/app_version.h"
#include "app/core/config/user_defaults.h"
#include "app/qt/shell/app_delegate.h"
#include "app/qt/shell/app_resources.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/settings/settings_window.h"
#include "app/qt/shell/shortcut_text.h"

#ifndef ORVANE_BUILD_NUMBER
#define ORVANE_BUILD_NUMBER ""
#endif

namespace app {
namespace {

QString trayText(const std::string& s) {
    return QString::fromStdString(s);
}

// An empty build number is passed on as none, so the menu code does not get an empty text.
std::optional<std::string> buildNumber() {
    const std::string build = ORVANE_BUILD_NUMBER;
    return build.empty() ? std::nullopt : std::optional<std::string>(build);
}

}  // namespace

// The default quit is queued, so the application quits from the event loop after the menu's
// handler has returned. The menu has no parent, since a QMenu takes only a widget as one and this
// class is a plain QObject.
ServerTray::ServerTray(DaemonClient& daemon, UserDefaults& defaults, AppDelegate& app,
                       QObject* parent)
    : QObject(parent),
      quit([] { QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection); }),
      daemon_(daemon),
      defaults_(defaults),
      app_(app),
      tray_(new QSystemTrayIcon(this)),
      menu_(new QMenu()) {
    menu_->setObjectName(QStringLiteral("serverMenu"));
    tray_->setContextMenu(menu_);
    connect(&daemon_, &DaemonClient::downChanged, this, &ServerTray::refresh);
    connect(&daemon_, &DaemonClient::staleChanged, this, &ServerTray::refresh);
    // The tailnet setting is read as the menu opens.
    connect(menu_, &QMenu::aboutToShow, this, &ServerTray::rebuildMenu);
    // Sets the first icon and menu, as the daemon signals only report later changes.
    refresh();
}

// The tray icon does not take ownership of its context menu, so it is deleted here.
ServerTray::~ServerTray() {
    delete menu_;
}

// Returns false on a desktop without a system tray, and the icon then stays hidden.
bool ServerTray::show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    tray_->show();
    return true;
}

// The desktop theme's icon comes first; the style's standard icon stands in when the theme has
// none of that name.
QIcon ServerTray::iconFor(ServerMenuIcon icon) const {
    QStyle* style = QApplication::style();
    switch (icon) {
        case ServerMenuIcon::artwork:
            return artwork_;
        case ServerMenuIcon::notRunning:
            return QIcon::fromTheme(QStringLiteral("dialog-warning"),
                                    style->standardIcon(QStyle::SP_MessageBoxWarning));
        case ServerMenuIcon::needsRestart:
            return QIcon::fromTheme(QStringLiteral("view-refresh"),
                                    style->standardIcon(QStyle::SP_BrowserReload));
        case ServerMenuIcon::server:
            return QIcon::fromTheme(QStringLiteral("network-server"),
                                    style->standardIcon(QStyle::SP_DriveNetIcon));
    }
    return {};
}

// If the artwork lookup gives a null image, it is tried again at the next refresh with the server
// up and current. The label is told whether artwork exists, so this has to come before it.
void ServerTray::refresh() {
    // The artwork is looked for the first time the server shows as up and
    // current, and kept.
    if (artwork_.isNull() && !daemon_.down() && !daemon_.stale())
        artwork_ = resourceImage("orvane-menubar");
    label_ = serverMenuLabel(daemon_.down(), daemon_.stale(), !artwork_.isNull());
    tray_->setIcon(iconFor(label_.icon));
    tray_->setToolTip(trayText(label_.tooltip));
    rebuildMenu();
}

void ServerTray::rebuildMenu() {
    // A setting that was never stored counts as off.
    const bool listen = defaults_.boolean(UserDefaults::kServerListenOnTailnet).value_or(false);
    const auto entries =
        serverMenuEntries(daemon_.down(), daemon_.stale(), listen, kAppVersion, buildNumber());
    // Clearing also deletes the old actions, which the menu owns, and their connections with them.
    // No pointer to an action may be kept across a rebuild.
    menu_->clear();
    for (const ServerMenuEntry& e : entries) {
        using K = ServerMenuEntry::Kind;
        if (e.kind == K::divider) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(trayText(e.text));
        // Shown beside the entry; the keys themselves work in the app's windows.
        if (e.settingsShortcut || e.quitShortcut) {
            action->setShortcut(QKeySequence(
                shortcutText(e.settingsShortcut ? CommandAction::settings : CommandAction::quit),
                QKeySequence::NativeText));
            // Limits the keys to the menu widget itself, so they do not compete with the same
            // shortcut in a window.
            action->setShortcutContext(Qt::WidgetShortcut);
            action->setShortcutVisibleInContextMenu(true);
        }
        // Plain text lines are shown disabled and get no handler.
        if (e.kind == K::text) {
            action->setEnabled(false);
            continue;
        }
        // Copied into the handler by value, because the entries are gone by the time something is
        // clicked.
        const ServerMenuAction what = e.action;
        connect(action, &QAction::triggered, this, [this, what] {
            switch (what) {
                case ServerMenuAction::openServerSettings:
                    openSettings(SettingsPane::server);
                    break;
                case ServerMenuAction::reconnect:
                    daemon_.start();
                    break;
                case ServerMenuAction::checkForUpdates:
                    app_.updaterController().checkForUpdates();
                    break;
                case ServerMenuAction::openSettings:
                    openSettings(std::nullopt);
                    break;
                case ServerMenuAction::quit:
                    if (quit) quit();
                    break;
                case ServerMenuAction::none:
                    break;
            }
        });
    }
}

// With a pane, the choice is stored before the window opens and then selected in the window
// itself. Without one, neither the stored pane nor the selection is touched here.
void ServerTray::openSettings(std::optional<SettingsPane> pane) {
    if (pane) storeSettingsPane(defaults_, *pane);
    app_.openSettings();
    if (pane)
        if (auto* window = qobject_cast<SettingsWindow*>(app_.settingsWindow()))
            window->select(*pane);
}

}  // namespace app
