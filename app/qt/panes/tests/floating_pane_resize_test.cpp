// A floating pane's corner grip, found and dragged as the pointer would (hit
// tested through the window): for a pane floating from the start, and for a
// pane floated while the window shows it.
#include <QApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/qt/client/daemon_client.h"
#include "app/qt/panes/pane_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/tests/workspace_fixture.h"

namespace app::floating_pane_resize {
namespace {

using namespace workspace_fixture;

void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The client is never started: its state only feeds the bar's status.
DaemonClient& idleClient() {
    static DaemonClient client("/nonexistent/orvane-test.sock", "/nonexistent/orvane-daemon");
    return client;
}

// One tab with t1 and t2, t2 floating at (0.2, 0.2, 0.5, 0.5) or docked
// beside t1.
EventSnapshot tabWith(std::uint64_t sequence, bool floating) {
    SessionSnapshot s = session("default", "Main", {});
    WindowSnapshot tab;
    tab.windowID = "w1";
    tab.label = "One";
    tab.layout = floating ? Layout::pane("t1") : Layout::split(Axis::horizontal, 0.5, Layout::pane("t1"), Layout::pane("t2"));
    tab.selectedBlock = "t2";
    tab.floating = std::vector<FloatingPane>{};
    if (floating) tab.floating->push_back(FloatingPane{"t2", {0.2, 0.2, 0.5, 0.5}});
    s.windows = {tab};
    s.activeWindow = "w1";
    s.revision = sequence;
    for (const char* b : {"t1", "t2"}) s.blocks[b] = block(b);
    return snapshot("i1", sequence, {s});
}

TEST(FloatingPaneResize, TheCornerGripTakesTheDragOfAPaneFloatedAtAnyTime) {
    for (const bool floatedWhileShown : {false, true}) {
        SCOPED_TRACE(floatedWhileShown ? "floated while shown" : "floating from the start");
        Fixture f;
        PaneTerminalHosting hosting;
        RootView root{*f.store, idleClient(), hosting};
        root.resize(1200, 800);
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
        f.store->apply(tabWith(1, !floatedWhileShown));
        settle();
        if (floatedWhileShown) {
            ASSERT_TRUE(root.layoutView().paneView("t2") && root.layoutView().paneView("t2")->isVisible());
            f.store->apply(tabWith(2, true));
            settle();
        }
        PaneView* pane = root.layoutView().paneView("t2");
        ASSERT_NE(pane, nullptr);
        ASSERT_EQ(pane->role(), PaneRole::floating);
        const QRect before = pane->geometry();
        f.daemon.requests.clear();

        // What lies under the pointer at the card's corner.
        const QPoint corner = pane->mapTo(&root, QPoint(pane->width() - 9, pane->height() - 9));
        QWidget* under = root.childAt(corner);
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(under->toolTip(), QStringLiteral("Resize"));

        QWindow* window = root.windowHandle();
        QTest::mousePress(window, Qt::LeftButton, {}, corner);
        QTest::mouseMove(window, corner + QPoint(20, 20));
        QTest::mouseMove(window, corner + QPoint(40, 40));
        settle();
        EXPECT_EQ(pane->geometry(), QRect(before.topLeft(), before.size() + QSize(40, 40)));
        QTest::mouseRelease(window, Qt::LeftButton, {}, corner + QPoint(40, 40));
        settle();

        // The grown frame goes to the store, the corner kept in place.
        ASSERT_EQ(f.daemon.requests.size(), 1u);
        const auto& command = *f.daemon.requests[0].body.at("command").object();
        EXPECT_EQ(command.at("op"), JSONValue("float"));
        const auto& frame = *command.at("frame").array();
        ASSERT_EQ(frame.size(), 4u);
        const QSize area = root.layoutView().size();
        EXPECT_DOUBLE_EQ(*frame[0].number(), 0.2);
        EXPECT_DOUBLE_EQ(*frame[1].number(), 0.2);
        EXPECT_NEAR(*frame[2].number(), 0.5 + 40.0 / area.width(), 1e-9);
        EXPECT_NEAR(*frame[3].number(), 0.5 + 40.0 / area.height(), 1e-9);
    }
}

}  // namespace
}  // namespace app::floating_pane_resize
