// The keys after a window of the app closes, in a real window (run under
// xvfb-run, with no window manager) against the real daemon: Settings,
// About, confirmations, a dialog of Settings and the sheets over the window
// are opened and closed with the keys a person presses (XTest, through
// xdotool), and then a shortcut: the main window is active again, the app
// runs the command, and the program in the pane reads nothing of it.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <xcb/xcb.h>

#include "app/qt/client/daemon_client.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/server/server_pane_view.h"
#include "app/qt/settings/settings_connections_pane.h"
#include "app/qt/settings/settings_window.h"
#include "app/qt/shell/app_delegate.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/pane_screen.h"
#include "app/tests/daemon_process.h"

namespace app {
namespace {

using qt_test::paneScreen;
using qt_test::terminalOf;
using qt_test::waitFor;

struct Home {
    e2e::TempDir dir;
    QByteArray oldHome = qgetenv("HOME");
    Home() { qputenv("HOME", QByteArray::fromStdString(dir.path().string())); }
    ~Home() { qputenv("HOME", oldHome); }
    std::filesystem::path socket() const { return dir.path() / ".orvane/daemon.sock"; }
};

// Keys as the display sends them to whatever has its focus.
void press(const char* keys) {
    EXPECT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}), 0)
        << keys;
}

void pointAt(const QWidget& widget) {
    const QPoint at = widget.mapToGlobal(widget.rect().center());
    EXPECT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}),
              0);
}

// What the program in the pane has read since it started: `cat -v` on a raw
// terminal shows each byte as it comes, control bytes as ^X.
std::string transcript(SplitLayoutView& layout, const std::string& pane) {
    std::string screen = paneScreen(layout, pane);
    screen = screen.substr(0, screen.rfind("\ncursor "));
    const std::size_t command = screen.rfind("cat -v");
    if (command == std::string::npos) return "<no cat>";
    std::string read;
    for (char c : screen.substr(command + 6))
        if (c != ' ' && c != '\n') read += c;
    return read;
}

QWidget* activeMessageBox() { return qobject_cast<QMessageBox*>(QApplication::activeWindow()); }

// Another program takes the display's focus and drops it, as when its
// window closes: the keys then go to the window under the pointer, which
// the app does not count as active.
void focusTheDesktop() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, root, XCB_CURRENT_TIME);
    xcb_flush(c);
}

TEST(WindowReturnEndToEnd, AfterAWindowOfTheAppClosesItsShortcutsWorkAndThePaneReadsNothing) {
    Home home;
    e2e::DaemonProcess daemon(home.dir.path(), home.socket());
    ASSERT_TRUE(daemon.waitAccepting());
    DaemonClient client(home.socket().string(), e2e::daemonExe());
    OrvaneApp app(client, home.dir.path().string());
    MainWindow& window = app.window();
    Workspace& ws = app.workspace();
    window.resize(1000, 640);
    window.move(0, 0);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }));
    const std::string pane = ws.tab().focus;
    SplitLayoutView& layout = window.root().layoutView();
    ASSERT_TRUE(waitFor([&] { return terminalOf(layout, pane) && QApplication::focusWidget() == terminalOf(layout, pane); }));
    ASSERT_TRUE(waitFor([&] { return paneScreen(layout, pane).find_first_not_of(" \n") != std::string::npos; }));
    PaneTerminalView& terminal = *terminalOf(layout, pane);
    QTest::keyClicks(&terminal, QStringLiteral("stty raw -echo; cat -v"));
    QTest::keyClick(&terminal, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return transcript(layout, pane).empty(); })) << paneScreen(layout, pane);
    const std::size_t workspaces = ws.sessions().size();

    const auto settings = [&] { return app.delegate().settingsWindow(); };
    const auto openSettings = [&] {
        press("ctrl+shift+comma");
        ASSERT_TRUE(waitFor([&] { return settings() && QApplication::activeWindow() == settings(); }));
    };
    struct Case {
        const char* name;
        std::function<void()> openAndClose;
    };
    const Case cases[] = {
        {"Settings",
         [&] {
             openSettings();
             press("Escape");
             ASSERT_TRUE(waitFor([&] { return !settings()->isVisible(); }));
         }},
        {"About",
         [&] {
             QAction* about = nullptr;
             for (QAction* a : window.menuBar()->findChildren<QAction*>())
                 if (a->text() == QStringLiteral("About Orvane")) about = a;
             ASSERT_NE(about, nullptr);
             about->trigger();
             ASSERT_TRUE(waitFor([] { return activeMessageBox() != nullptr; }));
             QPointer<QWidget> box = activeMessageBox();
             press("Escape");
             ASSERT_TRUE(waitFor([&] { return !box || !box->isVisible(); }));
         }},
        {"the Delete Workspace confirmation",
         [&] {
             press("ctrl+shift+F4");
             ASSERT_TRUE(waitFor([] { return activeMessageBox() != nullptr; }));
             QPointer<QWidget> box = activeMessageBox();
             press("Escape");
             ASSERT_TRUE(waitFor([&] { return !box || !box->isVisible(); }));
             EXPECT_EQ(ws.sessions().size(), workspaces);
         }},
        {"a confirmation over Settings, then Settings",
         [&] {
             openSettings();
             auto& window = static_cast<SettingsWindow&>(*settings());
             window.select(SettingsPane::server);
             auto* server = qobject_cast<ServerPane*>(window.page());
             ASSERT_NE(server, nullptr);
             server->confirmRestart();
             ASSERT_TRUE(waitFor([] { return activeMessageBox() != nullptr; }));
             press("Escape");
             // The keys go back to Settings, where the confirmation came from.
             ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == settings(); }));
             press("Escape");
             ASSERT_TRUE(waitFor([&] { return !settings()->isVisible(); }));
         }},
        {"the Rename Workspace sheet",
         [&] {
             press("ctrl+shift+alt+e");
             ASSERT_TRUE(waitFor([&] { return ws.editor() == EditorKind::renameSession; }));
             press("Escape");
             ASSERT_TRUE(waitFor([&] { return !ws.editor(); }));
         }},
        {"the SSH host sheet opened from Settings",
         [&] {
             openSettings();
             auto& window = static_cast<SettingsWindow&>(*settings());
             window.select(SettingsPane::connections);
             auto* remote = qobject_cast<ConnectionsPane*>(window.page());
             ASSERT_NE(remote, nullptr);
             remote->add();
             ASSERT_TRUE(waitFor([&] { return ws.editor() == EditorKind::addHost; }));
             ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));
             press("Escape");
             ASSERT_TRUE(waitFor([&] { return !ws.editor(); }));
             settings()->close();
         }},
        {"another program's window",
         [&] {
             focusTheDesktop();
             ASSERT_TRUE(waitFor([] { return QApplication::activeWindow() == nullptr; }));
         }},
    };
    std::string typed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pointAt(terminal);
        c.openAndClose();
        if (::testing::Test::HasFatalFailure()) return;
        // Only a window of the app hands the keys back.
        if (c.name != std::string("another program's window")) {
            ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));
        }
        press("ctrl+shift+p");
        EXPECT_TRUE(waitFor([&] { return ws.paletteOpen(); }));
        ws.setPaletteOpen(false);
        ASSERT_TRUE(waitFor([&] { return !ws.paletteOpen(); }));
        if (!QApplication::activeWindow()) {
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        }
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == &terminal; }));
        // A marker after the shortcut: once the program has read it, it has
        // read whatever came before.
        const char marker[] = {char('a' + typed.size()), 0};
        press(marker);
        typed += marker;
        ASSERT_TRUE(waitFor([&] { return transcript(layout, pane).size() >= typed.size(); }));
        EXPECT_EQ(transcript(layout, pane), typed);
        typed = transcript(layout, pane);
    }
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
