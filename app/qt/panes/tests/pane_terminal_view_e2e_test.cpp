// A pane's terminal view in its container against the real daemon in a
// temporary home: output, history made before the view existed, typed
// input, and a size another client pins.
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/core/tests/store_fakes.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/tests/daemon_home.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/panes/pane_terminal_view_bridge.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/workspace/workspace.h"
#include "tools/screen_text.h"

namespace app {
namespace {

using qt_test::callDaemon;
using qt_test::waitFor;

std::string viewScreen(PaneTerminalView& view) {
    auto& t = *view.TerminalView::terminal();
    return t.terminalLock().withLock([&] { return tools::screenText(t, true); });
}

Msg inputFor(const std::string& terminal, std::string text) {
    Msg m;
    m.type = "input";
    m.terminal = terminal;
    m.data = std::move(text);
    return m;
}

TEST(PaneTerminalViewEndToEnd, ShowsThePaneLiveWithItsHistoryTakesInputAndFollowsPinnedSizes) {
    qt_test::DaemonHome home;
    ASSERT_TRUE(home.daemon.waitAccepting());
    const std::string socket = home.socket.string();

    DaemonClient client(socket, e2e::daemonExe());
    CoreDaemonLink link(client.core());
    auto bridge = PaneTerminalBridge::create();
    TerminalStore terminals(link, bridge->factory());
    bridge->bind(&terminals);
    terminals.install(client.hooks());
    WorkspaceServices services;
    Workspace store(link, client.hooks(), [&] { client.start(); }, terminals, services, home.home.path().string());
    ASSERT_TRUE(waitFor([&] { return store.tabs().size() == 1 && !store.refreshing(); }));
    const std::string pane = store.tab().focus;
    ASSERT_FALSE(pane.empty());

    // Output starts before the pane has a view; the view is made mid-stream.
    client.core().send(inputFor(
        pane, "for i in $(seq 1 200); do echo \"line $i of the stream\"; sleep 0.01; done; echo stream-$((40+2))\n"));
    ASSERT_TRUE(waitFor([&] { return terminals.pendingOutput().totalBytes() > 600; }));
    QWidget window;
    window.resize(720, 420);
    // The light appearance's pane background: the view's own is transparent.
    window.setStyleSheet("background-color: #E6EBF0");
    auto* container = new TerminalContainer(bridge, &window);
    container->setGeometry(0, 0, 720, 420);
    container->setTerminal(pane, true);
    window.show();
    auto* view = container->view();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return viewScreen(*view).find("\nstream-42") != std::string::npos; }));

    // The same screen as a terminal of its grid fed the whole output (the
    // prompt may still be on its way to either).
    const Grid grid = view->grid();
    std::string expected;
    ASSERT_TRUE(waitFor([&] {
        auto history = callDaemon(client, {{"type", "attach"}, {"terminal", pane}});
        if (!history.ok() || !history->data) return false;
        expected = testing::HeadlessPane::screenOf(*history->data, grid.cols, grid.rows);
        return viewScreen(*view) == expected;
    }, 5000)) << viewScreen(*view) << "\n----\n" << expected;

    // Typed keys reach the pane's shell.
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }));
    QTest::keyClicks(view, "echo typed-$((6*7))");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return viewScreen(*view).find("\ntyped-42") != std::string::npos; }));

    // Another client takes the size: the view keeps that grid at the top
    // left; a click takes it back and the other client hears our grid.
    DaemonClient other(socket, e2e::daemonExe());
    std::vector<Grid> otherSizes;
    other.hooks().onSize = [&](const std::string& id, std::int64_t cols, std::int64_t rows, bool) {
        if (id == pane) otherSizes.push_back(Grid{int(cols), int(rows)});
    };
    other.start();
    ASSERT_TRUE(waitFor([&] { return other.core().live(); }));
    Msg claim;
    claim.type = "claim";
    claim.terminal = pane;
    claim.cols = 50;
    claim.rows = 10;
    other.core().send(claim);
    ASSERT_TRUE(waitFor([&] { return view->pinned(); }));
    EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), *view->frameSize(50, 10)));
    EXPECT_EQ(view->grid(), (Grid{50, 10}));

    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_FALSE(view->pinned());
    EXPECT_EQ(view->geometry(), container->rect());
    ASSERT_TRUE(waitFor([&] { return !otherSizes.empty() && otherSizes.back() == grid; }));
    // Our own client hears the same size on its own connection, maybe later.
    EXPECT_TRUE(waitFor([&] { return !terminals.pinnedGrid(pane); }));

    if (const QByteArray shot = qgetenv("PANE_VIEW_SCREENSHOT"); !shot.isEmpty()) {
        QCoreApplication::processEvents();
        window.grab().save(QString::fromUtf8(shot));
    }
    bridge->bind(nullptr);
}

}  // namespace
}  // namespace app
