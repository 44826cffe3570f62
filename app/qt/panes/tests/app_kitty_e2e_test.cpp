// Images in a pane of the app, in a real window (run under xvfb-run) against
// the real daemon in a temporary home: chafa (kitty graphics) and img2sixel
// (sixel), typed into the pane's shell, draw a picture, and a screenshot is
// left for a person to look at.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/qt/client/daemon_client.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/tests/daemon_process.h"
#include "tervix/core/tests/kitty_test_images.h"
#include "tools/screen_text.h"

namespace app {
namespace {

using qt_test::waitFor;

std::string screen(tervix::Terminal& terminal) {
    return terminal.terminalLock().withLock([&] { return tools::screenText(terminal, true); });
}

// True once the pane's shell has drawn its prompt: keys typed before that race
// its line editor's start-up, and under load the command never ran.
bool shellReady(tervix::Terminal& terminal) {
    return screen(terminal).find_first_not_of(" \n") != std::string::npos;
}

struct Home {
    e2e::TempDir dir;
    QByteArray oldHome = qgetenv("HOME");
    Home() { qputenv("HOME", QByteArray::fromStdString(dir.path().string())); }
    ~Home() { qputenv("HOME", oldHome); }
    std::filesystem::path socket() const { return dir.path() / ".orvane/daemon.sock"; }
};

// A picture with colour in both directions and a disc, so a person sees at
// once whether it is drawn whole and the right way up.
tervix::testing_support::Bytes picture() {
    using tervix::testing_support::Bytes;
    const int w = 160, h = 100;
    Bytes lines;
    for (int y = 0; y < h; ++y) {
        lines.push_back(0);
        for (int x = 0; x < w; ++x) {
            const double dx = (x - w / 2.0) / 40, dy = (y - h / 2.0) / 40;
            const bool disc = dx * dx + dy * dy < 1;
            lines.insert(lines.end(), {static_cast<std::uint8_t>(disc ? 250 : x * 255 / w),
                                       static_cast<std::uint8_t>(disc ? 220 : y * 255 / h),
                                       static_cast<std::uint8_t>(disc ? 40 : 180), 255});
        }
    }
    return tervix::testing_support::makePng(w, h, 8, 6, lines);
}

TEST(AppKittyEndToEnd, ChafaDrawsAPictureInAPane) {
    Home home;
    const auto file = home.dir.path() / "picture.png";
    const auto png = picture();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<long>(png.size()));
    e2e::DaemonProcess daemon(home.dir.path(), home.socket());
    ASSERT_TRUE(daemon.waitAccepting());
    DaemonClient client(home.socket().string(), e2e::daemonExe());
    OrvaneApp app(client, home.dir.path().string());
    MainWindow& window = app.window();
    Workspace& ws = app.workspace();
    window.resize(1000, 640);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }));
    const std::string pane = ws.tab().focus;
    SplitLayoutView& layout = window.root().layoutView();
    ASSERT_TRUE(waitFor([&] { return layout.paneView(pane) != nullptr; }));
    ASSERT_TRUE(waitFor([&] {
        return QApplication::focusWidget() &&
               dynamic_cast<PaneTerminalView*>(QApplication::focusWidget());
    }));
    auto* view = dynamic_cast<PaneTerminalView*>(QApplication::focusWidget());
    auto& terminal = *view->TerminalView::terminal();
    ASSERT_TRUE(waitFor([&] { return shellReady(terminal); }));

    QTest::keyClicks(view, QString::fromStdString("clear; chafa -f kitty --size 40x12 " +
                                                  file.string() + "; echo after the picture"));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return terminal.terminalLock().withLock(
            [&] { return terminal.kittyGraphicsRenderSnapshot().placements.size() == 1; });
    })) << screen(terminal);
    QTest::qWait(400);
    const QString dir = QString::fromUtf8(ORVANE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(dir + QStringLiteral("/kitty-chafa.png")));
}

// The same picture as a sixel image, written by img2sixel into the pane's
// shell: decoded by the terminal and attached by the view to the lines.
TEST(AppKittyEndToEnd, Img2sixelDrawsAPictureInAPane) {
    Home home;
    const auto file = home.dir.path() / "picture.png";
    const auto png = picture();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<long>(png.size()));
    e2e::DaemonProcess daemon(home.dir.path(), home.socket());
    ASSERT_TRUE(daemon.waitAccepting());
    DaemonClient client(home.socket().string(), e2e::daemonExe());
    OrvaneApp app(client, home.dir.path().string());
    MainWindow& window = app.window();
    Workspace& ws = app.workspace();
    window.resize(1000, 640);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }));
    ASSERT_TRUE(waitFor([&] {
        return QApplication::focusWidget() &&
               dynamic_cast<PaneTerminalView*>(QApplication::focusWidget());
    }));
    auto* view = dynamic_cast<PaneTerminalView*>(QApplication::focusWidget());
    auto& terminal = *view->TerminalView::terminal();
    ASSERT_TRUE(waitFor([&] { return shellReady(terminal); }));

    QTest::keyClicks(view, QString::fromStdString("clear; img2sixel -d none " + file.string() +
                                                  "; echo after the picture"));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return terminal.terminalLock().withLock(
            [&] { return terminal.buffer().linesWithImagesCount() > 0; });
    })) << screen(terminal);
    QTest::qWait(400);
    const QString dir = QString::fromUtf8(ORVANE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(dir + QStringLiteral("/sixel-img2sixel.png")));
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
