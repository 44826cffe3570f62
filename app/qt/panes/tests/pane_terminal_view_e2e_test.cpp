// A pane's terminal view in its container against the real daemon in a
// temporary home: output, history made before the view existed, typed
// input, and a size another client pins.
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/tests/full_screen_drawing.h"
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

// The app started anew while another client keeps the pane's terminal at
// its size: the view is made, and gets the daemon's history, before it has
// a size of its own, as at start-up. It then shows what the terminal library
// shows for the same bytes fed at 80x51 and resized as the terminal was.
TEST(PaneTerminalViewEndToEnd, HistoryWrittenAtOtherSizesReplaysAtThem) {
    qt_test::DaemonHome home;
    ASSERT_TRUE(home.daemon.waitAccepting());
    const std::string socket = home.socket.string();
    const std::string drawing = test_drawings::drawingAt51Rows();
    const std::filesystem::path file = home.home.path() / "drawing";
    {
        std::ofstream out(file, std::ios::binary);
        out << drawing;
    }
    DaemonClient owner(socket, e2e::daemonExe());
    owner.start();
    ASSERT_TRUE(waitFor([&] { return owner.core().live(); }));
    auto spawned = callDaemon(
        owner, {{"type", "layout.tab"},
                {"session", "default"},
                {"label", "Shell"},
                {"cols", 80},
                {"rows", 51},
                {"command",
                 JSONValue::Array{"/bin/sh", "-c", "cat '" + file.string() + "'; exec sleep 60"}}});
    ASSERT_TRUE(spawned.ok() && spawned->terminal) << spawned.message();
    const std::string id = *spawned->terminal;
    ASSERT_TRUE(waitFor(
        [&] {
            auto r = callDaemon(owner, {{"type", "attach"}, {"terminal", id}});
            return r.ok() && r->data == drawing;
        },
        5000));
    auto resize = [&](int rows) {
        Msg m;
        m.type = "resize";
        m.terminal = id;
        m.cols = 80;
        m.rows = rows;
        owner.core().send(m);
        return waitFor([&] {
            auto r = callDaemon(owner, {{"type", "attach"}, {"terminal", id}});
            return r.ok() && r->rows == rows;
        });
    };

    struct Case {
        int rows;                // the owner's window
        std::vector<int> lived;  // the rows the live terminal went through
    };
    for (const Case& c : {Case{22, {22}}, Case{51, {22, 51}}}) {
        SCOPED_TRACE(c.rows);
        ASSERT_TRUE(resize(c.rows));
        DaemonClient client(socket, e2e::daemonExe());
        CoreDaemonLink link(client.core());
        auto bridge = PaneTerminalBridge::create();
        TerminalStore terminals(link, bridge->factory());
        bridge->bind(&terminals);
        terminals.install(client.hooks());
        client.start();
        ASSERT_TRUE(waitFor([&] { return client.core().live(); }));
        terminals.sync({id}, {id});
        auto* view = dynamic_cast<PaneTerminalView*>(terminals.view(id).get());
        ASSERT_TRUE(view);
        ASSERT_TRUE(waitFor([&] { return !terminals.isAttaching(id); }));
        view->waitFed();
        ASSERT_FALSE(view->laidOut());

        // Only now the view gets its place: exactly the grid the owner pins.
        testing::HeadlessPane reference(80, 51);
        reference.feed(drawing);
        for (int rows : c.lived)
            reference.resize(80, rows);
        const std::string expected = reference.screen();
        const std::optional<QSize> size = view->frameSize(80, c.rows);
        ASSERT_TRUE(size);
        QWidget window;
        window.resize(*size);
        auto* container = new TerminalContainer(bridge, &window);
        container->setGeometry(QRect(QPoint(0, 0), *size));
        container->setTerminal(id, false);
        window.show();
        ASSERT_TRUE(waitFor(
            [&] {
                view->waitFed();
                return view->laidOut() && viewScreen(*view) == expected;
            },
            5000))
            << viewScreen(*view) << "\n----\n"
            << expected;
        EXPECT_EQ(view->grid(), (Grid{80, c.rows}));
        if (const QByteArray shot = qgetenv("PANE_REPLAY_SCREENSHOT"); !shot.isEmpty()) {
            QTest::qWait(500);
            window.grab().save(QString::fromUtf8(shot) + QString::number(c.rows) + ".png");
        }
        bridge->bind(nullptr);
    }
}

}  // namespace
}  // namespace app
