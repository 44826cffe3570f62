// Agent actions seen in a real window: a second client runs the app's
// actions through the daemon, and the window changes. Screenshots land next
// to the other window tests' for a person to look at.
#include <QDir>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include "app/qt/client/daemon_client.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/tests/daemon_process.h"

namespace app {
namespace {

using qt_test::callDaemon;
using qt_test::waitFor;

// Draws what is pending, then gives the window 200 ms to settle before the grab. The ASSERTs
// return from this helper only: a failed grab or save marks the test failed, but the test runs on.
void shot(MainWindow& window, const char* name) {
    QCoreApplication::processEvents();
    QTest::qWait(200);
    const QString dir = QString::fromUtf8(ORVANE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    // Reads the pixels from the screen by window id rather than rendering the widget, so the
    // window has to be showing by now.
    const QPixmap pixels = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(pixels.isNull());
    ASSERT_TRUE(
        pixels.save(dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
}

TEST(AgentActionsWindow, ZoomAndFontSizeFromAnAgent) {
    e2e::TempDir home;
    const QByteArray oldHome = qgetenv("HOME");
    // Set before the daemon, the clients and the app exist, so that whatever they look up under
    // HOME lands in the temporary folder.
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    const std::filesystem::path socket = home.path() / ".orvane/daemon.sock";
    e2e::DaemonProcess daemon(home.path(), socket);
    ASSERT_TRUE(daemon.waitAccepting());
    {
        // Declared before the app that takes it by reference, and so destroyed after it.
        DaemonClient client(socket.string(), e2e::daemonExe());
        DaemonClient agent(socket.string(), e2e::daemonExe());
        agent.start();
        ASSERT_TRUE(waitFor([&] { return agent.core().live(); }));
        OrvaneApp app(client, home.path().string());
        // As the Integrations switch does; read at the first registration.
        app.services().setDefaultBool(UserDefaults::kAllowAgentControl, true);
        MainWindow& window = app.window();
        Workspace& ws = app.workspace();
        window.resize(1000, 640);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The focused pane's id is read next, so both the tab and its focus must have arrived.
        ASSERT_TRUE(waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }));
        const std::string first = ws.tab().focus;
        SplitLayoutView& layout = window.root().layoutView();

        // Gives the app's message on success and "error: " plus the failure's text otherwise, so
        // one string comparison covers both outcomes.
        const auto run = [&](const std::string& action, JSONValue::Object args) {
            Result<Msg> reply = callDaemon(
                agent, {{"type", "ui.actions.run"}, {"action", action}, {"args", std::move(args)}});
            return reply.ok() ? reply->message.value_or("") : "error: " + reply.message();
        };
        // The split goes straight to the daemon, not through an app action; the window has to pick
        // it up by itself.
        Result<Msg> split = callDaemon(agent, {{"type", "layout.split"},
                                               {"session", ws.sessionID()},
                                               {"block", first},
                                               {"axis", "horizontal"},
                                               {"cols", 80},
                                               {"rows", 24}});
        ASSERT_TRUE(split.ok()) << split.message();
        ASSERT_TRUE(waitFor([&] { return layout.paneView(*split->terminal) != nullptr; }));
        shot(window, "agent-1-split");

        EXPECT_EQ(run("pane.zoom", {{"pane", first}}), "Zoomed " + first);
        // Zooming takes the other pane's view out of the layout; the zoomed pane then fills the
        // whole layout rectangle.
        ASSERT_TRUE(waitFor(
            [&] { return ws.tab().zoomed && layout.paneView(*split->terminal) == nullptr; }));
        EXPECT_EQ(layout.paneView(first)->geometry(), layout.rect());
        shot(window, "agent-2-zoomed");

        // Each run adds one point, so five runs from 13 end at 18.
        for (const char* size : {"14", "15", "16", "17", "18"})
            EXPECT_EQ(run("font.bigger", {}), std::string("Font size ") + size);
        std::ifstream file(home.path() / ".config/config.orvane");
        const std::string text((std::istreambuf_iterator<char>(file)), {});
        // The newlines on both sides match a whole line, so a value such as 18.5 would not pass.
        EXPECT_NE(text.find("\nfont-size = 18\n"), std::string::npos);
        shot(window, "agent-3-font-18");

        EXPECT_EQ(run("tab.select", {{"tab", "Terminal"}}),
                  "error: no tab Terminal in workspace Workspace; it has 1");
        app.services().userDefaults->remove(UserDefaults::kAllowAgentControl);
    }
    // Follows the inner block, so the app and both clients are gone before HOME changes back.
    qputenv("HOME", oldHome);
}

}  // namespace
}  // namespace app
