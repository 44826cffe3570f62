// The desktop app in a real window (run under xvfb-run) against the real
// daemon in a temporary home: the first workspace with a shell, typing into
// it, the pane commands, and a restart that shows the same workspace. Each
// step saves a screenshot next to the test for a person to look at.
#include <QDebug>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/core/keyboard_commands.h"
#include "app/qt/command_menus.h"
#include "app/qt/daemon_client.h"
#include "app/qt/main_window.h"
#include "app/qt/orvane_app.h"
#include "app/qt/pane_container.h"
#include "app/qt/pane_terminal_view.h"
#include "app/qt/root_view.h"
#include "app/qt/split_layout_view.h"
#include "app/qt/hidden_panes.h"
#include "app/qt/vertical_tab_sidebar.h"
#include "app/qt/tests/event_loop_wait.h"
#include "support/json/writer.h"
#include "app/tests/daemon_process.h"
#include "tools/screen_text.h"

namespace app {
namespace {

using qt_test::waitFor;

// Returns an empty string while the pane has no view or no terminal yet, so a wait can poll it
// from the start. The lock is held for the whole read of the screen.
std::string paneScreen(SplitLayoutView& layout, const std::string& pane) {
    PaneView* view = layout.paneView(pane);
    if (!view) return {};
    auto* container = dynamic_cast<TerminalContainer*>(view->terminalArea());
    PaneTerminalView* terminal = container ? container->view() : nullptr;
    if (!terminal) return {};
    auto& t = *terminal->TerminalView::terminal();
    return t.terminalLock().withLock([&] { return tools::screenText(t, true); });
}

// Grabs the window from the screen instead of rendering the widget, so the picture holds what the
// display really shows once events have run and settleMs has passed. A failed ASSERT here leaves
// only this helper: the test is marked as failed but goes on.
void screenshot(MainWindow& window, const char* name, int settleMs = 150) {
    QCoreApplication::processEvents();
    QTest::qWait(settleMs);
    const QString dir = QString::fromUtf8(ORVANE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
}

// The result of forAction is dereferenced as it is, so pass only actions that have a command.
const Command& command(CommandAction action) { return *Command::forAction(action); }

// The daemon's own record of a workspace, asked through a client of its
// own: what the window shows must be what the daemon keeps.
SessionSnapshot daemonSession(DaemonClient& observer, const std::string& session) {
    auto reply = qt_test::callDaemon(observer, {{"type", "events.snapshot"}});
    EXPECT_TRUE(reply.ok()) << reply.message();
    // The reply, its snapshot and the session in it are each tested before at is called. On
    // failure the caller gets an empty record, so the test goes on and its own comparisons can
    // fail too.
    if (!reply.ok() || !reply->snapshot || !reply->snapshot->sessions.count(session)) {
        ADD_FAILURE() << "no snapshot of " << session << " in "
                      << (reply.ok() ? reply->snapshot ? json::write(reply->snapshot->toJson()) : reply->type : "");
        return {};
    }
    return reply->snapshot->sessions.at(session);
}

// The loop runs over a member of a temporary record, which the range keeps alive until the loop
// ends; the tab is therefore returned as a copy.
WindowSnapshot daemonTab(DaemonClient& observer, const std::string& session, const std::string& tab) {
    for (const WindowSnapshot& window : daemonSession(observer, session).windows)
        if (window.windowID == tab) return window;
    ADD_FAILURE() << "the daemon has no tab " << tab;
    return {};
}

// A tab without a floating list gives the same empty result as one whose list is empty.
std::vector<std::string> floatingIds(const WindowSnapshot& window) {
    std::vector<std::string> ids;
    for (const FloatingPane& f : window.floating.value_or(std::vector<FloatingPane>{})) ids.push_back(f.blockID);
    return ids;
}

// Points HOME at a temporary directory for as long as the object lives. Members are initialised
// before the constructor body, so oldHome holds the earlier value, and the destructor puts it back
// before the directory member goes. Declare it ahead of the daemon and the app, which take their
// paths from it.
struct Home {
    e2e::TempDir dir;
    QByteArray oldHome = qgetenv("HOME");
    Home() { qputenv("HOME", QByteArray::fromStdString(dir.path().string())); }
    ~Home() { qputenv("HOME", oldHome); }
    std::filesystem::path socket() const { return dir.path() / ".orvane/daemon.sock"; }
};

// Runs the app twice against one daemon. The inner block drives the first app through split, zoom,
// float, hide and appearance, each step starting from the state the last one left, and compares
// the window's model with the daemon's record on the way. Leaving the block destroys that app and
// its clients while the daemon goes on, and a second app must then find the same pane and its
// text.
TEST(AppWindowEndToEnd, FirstWorkspaceShellTypingPaneCommandsAndRestart) {
    Home home;
    e2e::DaemonProcess daemon(home.dir.path(), home.socket());
    ASSERT_TRUE(daemon.waitAccepting());
    // Declared outside the block because the second app is checked against this id.
    std::string pane;
    {
        DaemonClient client(home.socket().string(), e2e::daemonExe());
        DaemonClient observer(home.socket().string(), e2e::daemonExe());
        observer.start();
        // The observer must be live before the first daemonTab call further down.
        ASSERT_TRUE(waitFor([&] { return observer.core().live(); }));
        OrvaneApp app(client, home.dir.path().string());
        MainWindow& window = app.window();
        Workspace& ws = app.workspace();
        window.resize(1100, 700);
        window.show();
        window.activateWindow();
        // QApplication::focusWidget is null while no window of the app is active, and the typing
        // below depends on it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        // The first workspace gets one tab with one shell.
        ASSERT_TRUE(waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }));
        pane = ws.tab().focus;
        SplitLayoutView& layout = window.root().layoutView();
        ASSERT_TRUE(waitFor([&] { return layout.paneView(pane) != nullptr; }));
        screenshot(window, "1-started");
        // The keys below go to whatever widget has the focus, so a terminal must have it first; a
        // null widget could not take them.
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() &&
                                         dynamic_cast<PaneTerminalView*>(QApplication::focusWidget()); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");

        // Typed keys reach the shell; its output comes back into the pane.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo hi-$((6*7))"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The typed line holds the sum and not its result, so 42 can only come from the shell. The
        // newline in front asks for it at the start of a line, which the echoed command after its
        // prompt would not match.
        ASSERT_TRUE(waitFor([&] { return paneScreen(layout, pane).find("\nhi-42") != std::string::npos; }))
            << paneScreen(layout, pane);
        screenshot(window, "2-echo");

        // Split Right: a second pane beside the first, in the window and the model.
        runCommand(command(CommandAction::splitRight), ws);
        ASSERT_TRUE(waitFor([&] { return ws.tab().layout.panes().size() == 2; }));
        const std::string second = ws.tab().layout.panes()[1];
        // An x above 0 shows that the new view has been placed to the right, not merely created at
        // the origin.
        ASSERT_TRUE(waitFor([&] { return layout.paneView(second) && layout.paneView(second)->x() > 0; }));
        screenshot(window, "3a-split-entering", 60);  // mid-entrance and mid-focus change
        EXPECT_EQ(layout.dividers().size(), 1u);
        EXPECT_FALSE(ws.tab().layout.isPane());
        EXPECT_EQ(ws.tab().layout.axis(), Axis::horizontal);
        QTest::qWait(400);  // the new pane's entrance
        screenshot(window, "3-split");
        const std::string session = ws.sessionID(), tabId = ws.tab().id;
        {
            const WindowSnapshot kept = daemonTab(observer, session, tabId);
            // The comparison includes the order: the first pane stays in front and the new one
            // follows.
            EXPECT_EQ(kept.layout.panes(), (std::vector<std::string>{pane, second}));
            ASSERT_FALSE(kept.layout.isPane());
            EXPECT_EQ(kept.layout.axis(), Axis::horizontal);
            EXPECT_EQ(kept.selectedBlock, ws.tab().focus);
        }

        // Zoom shows the focused pane alone.
        runCommand(command(CommandAction::toggleZoom), ws);
        // The split moved the focus to the new pane, so zooming it is what makes the first pane's
        // view go away.
        ASSERT_TRUE(waitFor([&] { return ws.tab().zoomed && layout.paneView(pane) == nullptr; }));
        EXPECT_EQ(layout.paneView(ws.tab().focus)->geometry(), layout.rect());
        screenshot(window, "4-zoom");
        // Asked once, without polling: the daemon must already hold the zoom by the time the
        // window shows it. The other checks of its record work the same way.
        EXPECT_EQ(daemonTab(observer, session, tabId).zoomedBlock, std::optional<std::string>(ws.tab().focus));
        runCommand(command(CommandAction::toggleZoom), ws);
        ASSERT_TRUE(waitFor([&] { return !ws.tab().zoomed && layout.paneView(pane) != nullptr; }));
        EXPECT_EQ(daemonTab(observer, session, tabId).zoomedBlock, std::nullopt);

        // Float the focused pane over the layout, then hide it.
        const std::string floated = ws.tab().focus;
        runCommand(command(CommandAction::floatOrDock), ws);
        ASSERT_TRUE(waitFor([&] { return ws.tab().isFloating(floated); }));
        // The role alone could be set before the view is resized; a width below the layout's shows
        // that it no longer fills the tab.
        ASSERT_TRUE(waitFor([&] {
            PaneView* v = layout.paneView(floated);
            return v && v->role() == PaneRole::floating && v->width() < layout.width();
        }));
        // The pane left in the layout fills it, and its terminal fills the pane.
        ASSERT_TRUE(waitFor([&] {
            PaneView* v = layout.paneView(pane);
            auto* container = v ? dynamic_cast<TerminalContainer*>(v->terminalArea()) : nullptr;
            PaneTerminalView* terminal = container ? container->view() : nullptr;
            return terminal && v->geometry() == layout.rect() && terminal->geometry() == container->rect();
        })) << [&] {
            // A streamed message is evaluated only when the assertion fails, so the views are
            // looked up afresh and the text gives the geometry after the wait ran out. A missing
            // view prints as an empty rectangle.
            PaneView* v = layout.paneView(pane);
            auto* container = v ? dynamic_cast<TerminalContainer*>(v->terminalArea()) : nullptr;
            PaneTerminalView* terminal = container ? container->view() : nullptr;
            QString text;
            QDebug(&text) << (v ? v->geometry() : QRect()) << layout.rect() << (container ? container->rect() : QRect())
                          << (terminal ? terminal->geometry() : QRect()) << (terminal ? terminal->pinned() : false);
            return text.toStdString();
        }();
        screenshot(window, "5-float");
        {
            const WindowSnapshot kept = daemonTab(observer, session, tabId);
            EXPECT_EQ(kept.layout.panes(), std::vector<std::string>{pane});
            EXPECT_EQ(floatingIds(kept), std::vector<std::string>{floated});
        }
        ws.hide(floated);
        // Hiding takes the pane out of the tab altogether, so one pane is left there, and its id
        // moves to the workspace's hidden list.
        ASSERT_TRUE(waitFor([&] { return layout.paneView(floated) == nullptr && ws.tab().panes().size() == 1; }));
        ASSERT_NE(ws.currentSession(), nullptr);
        // Both assertions guard the dereference in the next check.
        ASSERT_TRUE(ws.currentSession()->hidden.has_value());
        EXPECT_EQ(*ws.currentSession()->hidden, std::vector<std::string>{floated});
        screenshot(window, "6-hidden");
        {
            const SessionSnapshot kept = daemonSession(observer, session);
            // Hidden panes are kept per workspace and not per tab, so this needs the whole session
            // record; the tab's record must then name the pane neither in its layout nor among its
            // floating panes.
            EXPECT_EQ(kept.hidden, std::optional<std::vector<std::string>>(std::vector<std::string>{floated}));
            const WindowSnapshot tabKept = daemonTab(observer, session, tabId);
            EXPECT_EQ(tabKept.layout.panes(), std::vector<std::string>{pane});
            EXPECT_TRUE(floatingIds(tabKept).empty());
        }

        // The vertical layout lists the hidden pane beside the panes; dark
        // colours reach the chrome and the terminals.
        runCommand(command(CommandAction::toggleTabLayout), ws);
        ASSERT_TRUE(waitFor([&] { return window.root().sidebar()->isVisible(); }));
        ASSERT_TRUE(waitFor([&] {
            // The list may not exist yet on early polls. Its row is found by object name, which is
            // the pane's id.
            HiddenPanes* hidden = window.root().hiddenPanes();
            QWidget* row = hidden ? hidden->findChild<QWidget*>(QString::fromStdString(floated)) : nullptr;
            return row && row->isVisible();
        }));
        // The test does not set a starting appearance, so it compares with the value before the
        // command instead of expecting dark or light.
        const bool wasDark = app.terminals().isDark();
        runCommand(command(CommandAction::toggleAppearance), ws);
        // Checked without a wait, so the command has to switch the terminals before it returns.
        EXPECT_NE(app.terminals().isDark(), wasDark);
        screenshot(window, "8-vertical-toggled-appearance");
    }

    // A new app on the same daemon shows the same workspace and pane, with
    // what the shell printed before.
    DaemonClient client(home.socket().string(), e2e::daemonExe());
    // The home and the daemon were declared outside the block and still run; the window, the model
    // and the client are all new.
    OrvaneApp app(client, home.dir.path().string());
    app.window().resize(1100, 700);
    app.window().show();
    // Being exposed is enough here, as no keys are sent to this window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
    // With the other pane hidden, the first shell's pane is the only one left in the tab to take
    // the focus.
    ASSERT_TRUE(waitFor([&] { return app.workspace().tab().focus == pane; }));
    SplitLayoutView& layout = app.window().root().layoutView();
    // Nothing is typed into this app, so the line must be the first run's output, brought back
    // through the daemon.
    ASSERT_TRUE(waitFor([&] { return paneScreen(layout, pane).find("\nhi-42") != std::string::npos; }))
        << paneScreen(layout, pane);
    screenshot(app.window(), "7-restarted");
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it is made before any test runs. It also takes Qt's own
    // options out of argv before GoogleTest reads the rest.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
