/*
 * Builds the application's long-lived objects, wires them through callbacks and takes them down in
 * a fixed order. The terminal bridge and store come first, then the workspace on top of them, then
 * the window, and last the phone push, lid, tray and settings. The callbacks capture this object
 * and reach its members when they run, so the destructor clears or destroys their holders before
 * the members they use.
 */
#include "app/qt/shell/orvane_app.h"

#include <QApplication>
#include <QDesktopServices>
#include <QThreadPool>

#include "app/core/shell/cli_installer.h"
#include "app/core/client/daemon_restart.h"
#include "app/qt/shell/app_delegate.h"
#include "app/qt/config/background_image_store.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/panes/image_paste.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/server/server_menu_tray.h"
#include "app/qt/shell/command_menus.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view_bridge.h"
#include "app/qt/settings/settings_window.h"
#include <QSystemTrayIcon>
#include "app/qt/config/theme_colours.h"

namespace app {
namespace {

// The desktop's colour scheme changed: the store re-syncs the terminals.
class SchemeWatch : public QObject {
  public:
    explicit SchemeWatch(std::function<void()> changed) : changed_(std::move(changed)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter on the application sees the events of every object, so the receiver is compared
        // too; the event itself is passed on in either case.
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) changed_();
        return false;
    }

  private:
    std::function<void()> changed_;
};

}  // namespace

OrvaneApp::OrvaneApp(DaemonClient& client, std::string home)
    : delegate_(std::make_unique<AppDelegate>(UpdateController::configuredFeed())),
      link_(client.core()),
      bridge_(PaneTerminalBridge::create()) {
    bridge_->clipboardFromAnyPane = [this] { return services_.clipboardFromAnyPane(); };
    // Bridge and store need each other: the store is built with the bridge's factory, and only
    // then can the bridge be bound to the store.
    terminals_ = std::make_unique<TerminalStore>(link_, bridge_->factory(), *services_.userDefaults);
    bridge_->bind(terminals_.get());
    terminals_->install(client.hooks());
    // The store syncs the terminals' appearance while it starts, so the hook
    // reads the store only once it exists.
    services_.onSyncAppearance = [this] {
        if (ws_) terminals_->setDark(showsDark(*ws_));
    };
    services_.onPublishAppearance = [this](const MacAppearance& appearance) {
        link_.request({{"type", "ui.appearance"}, {"appearance", JSONValue::read(appearance.toJson())}},
                      [](Result<Msg>) {});
    };
    background_ = std::make_unique<BackgroundImageStore>(home);
    // Copied before `home` is moved into the workspace below; the settings window needs it later.
    home_ = home;
    ws_ = std::make_unique<Workspace>(link_, client.hooks(), [&client] { client.start(); }, *terminals_, services_,
                                      std::move(home), background_.get());
    // A sync asked for while the workspace was being built found `ws_` still null and did nothing,
    // so it is done again now.
    ws_->syncTerminalAppearance();
    bridge_->onLinkNotOpened = [this](const std::string& why) {
        if (ws_) ws_->showNotice(why);
    };
    // The maker holds the bridge weakly, so neither it nor the containers it makes are given a
    // share in keeping the bridge alive.
    std::weak_ptr<PaneTerminalBridge> bridge = bridge_;
    hosting_.make = [bridge](const std::string& block, QWidget* parent) -> QWidget* {
        auto* container = new TerminalContainer(bridge, parent);
        container->setTerminal(block, false);
        return container;
    };
    hosting_.setFocused = [](QWidget* area, bool focused) {
        // The cast is unchecked: the area has to be a widget that `make` above returned.
        auto* container = static_cast<TerminalContainer*>(area);
        if (!container->terminalID()) return;
        // Passing the same terminal again changes just its focused flag; the keys are claimed only
        // when the pane gains the focus, so a pane losing it does not take them back.
        container->setTerminal(*container->terminalID(), focused);
        if (focused) container->claimFocus();
    };
    window_ = std::make_unique<MainWindow>(*ws_, client, hosting_);
    window_->menus().setAppDelegate(*delegate_);
    bridge_->applicationShortcuts = window_->menus().shortcuts();
    // Runs before the settings maker is set, so the server services that settings pages point to
    // are already filled in.
    startPresence(client);
    delegate_->setSettingsWindowMaker([this] {
        // The context refers to the stores instead of copying them, so a settings window must be
        // gone before they are.
        SettingsContext context{*ws_, *terminals_, *services_.userDefaults, delegate_.get(), home_,
                                CLIInstaller::bundledCLIPath(CLIInstaller::installPath(home_)), QCoreApplication::applicationFilePath().toStdString()};
        context.server = &serverServices_;
        context.showMainWindow = [this] {
            window_->show();
            window_->raise();
            window_->activateWindow();
        };
        return new SettingsWindow(std::move(context));
    });
    // A click on a notification brings the window forward before the pane.
    services_.notifications().activate = [this] {
        window_->show();
        window_->raise();
        window_->activateWindow();
    };
    window_->root().showUpdates(delegate_->updaterController());
    window_->root().setOpenSettings([this] { delegate_->openSettings(); });
    imagePaste_ = std::make_unique<ImagePasteKeys>();
    qApp->installEventFilter(imagePaste_.get());
    // Both members are used without a null check, which is why the destructor drops this watch
    // before the window and the workspace.
    schemeWatch_ = std::make_unique<SchemeWatch>([this] {
        ws_->syncTerminalAppearance();
        window_->root().refresh();
    });
    qApp->installEventFilter(schemeWatch_.get());
}

void OrvaneApp::startPresence(DaemonClient& client) {
    // Without a relay nothing is pushed, and the daemon is not asked for phones.
    if (relay_.configured()) {
        // The pusher is made before the two hooks that dereference it. Without a relay they stay
        // empty, and the services then skip pushes and activity.
        phonePush_ = std::make_unique<PhonePush>(link_, relay_, pushTimer_, localHostLabel());
        services_.onPhonePush = [this](const PhoneNotification& push) { phonePush_->send(push); };
        services_.onActivity = [this](const AgentsState& state) { phonePush_->activity(state); };
    }

    lid_ = std::make_unique<LidAwake>(power_, *services_.userDefaults);
    // Set once `lid_` exists, because a power change calls straight into it.
    power_.changed = [this] { lid_->apply(false); };
    lid_->start();
    // Quitting lets the lid put the computer to sleep again.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [this] { lid_->set(false); });

    serverServices_.link = &link_;
    serverServices_.client = &client;
    serverServices_.lid = lid_.get();
    serverServices_.computerName = localHostLabel();
    serverServices_.restartDaemon = [&client] { return stopDaemonAt(client.core().socketPath()); };
    serverServices_.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    tray_ = std::make_unique<ServerTray>(client, *services_.userDefaults, *delegate_);
    // With a tray item to come back from, closing the window keeps the app.
    if (tray_->show()) QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&tray_->icon(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason why) {
        // Only a plain click brings the window forward; a double click or a request for the
        // context menu is ignored here.
        if (why != QSystemTrayIcon::Trigger) return;
        window_->show();
        window_->raise();
        window_->activateWindow();
    });
}

// The window goes first: its containers hand their views back to the store.
OrvaneApp::~OrvaneApp() {
    // Deleting is harmless when no settings window was opened, as the pointer is then null.
    delete delegate_->settingsWindow();  // its pages read the stores below
    tray_.reset();
    // The hooks are emptied before the pusher goes, so a push or activity report arriving during
    // the rest of the teardown is dropped instead of reaching a destroyed object.
    services_.onPhonePush = nullptr;
    services_.onActivity = nullptr;
    phonePush_.reset();
    schemeWatch_.reset();
    services_.onSyncAppearance = nullptr;
    services_.onPublishAppearance = nullptr;
    services_.notifications().activate = nullptr;
    // The bridge still lives while the window and its menus are destroyed, so it gives up the
    // shortcuts that came from those menus first.
    bridge_->applicationShortcuts = {};
    // The window refers to the workspace, and the workspace to the terminal store, so they go in
    // that order.
    window_.reset();
    ws_.reset();
    // A background render still running uses the picture store.
    QThreadPool::globalInstance()->waitForDone();
    // The bridge lets go of its plain pointer to the store before the store is destroyed.
    bridge_->bind(nullptr);
    terminals_.reset();
}

}  // namespace app
