// The desktop app in a real window (run under xvfb-run) against the real
// daemon in a temporary home: the first workspace with a shell, typing into
// it, the pane commands, and a restart that shows the same workspace. Each
// step saves a screenshot next to the test for a person to look at.
#include <QAction>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/core/shell/keyboard_commands.h"
#include "app/qt/shell/command_menus.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/workspace/hidden_panes.h"
#include "app/qt/agents/agent_rows_view.h"
#include "app/qt/agents/agent_summary_view.h"
#include "app/qt/widgets/bar_controls.h"
#include "app/qt/workspace/tab_item.h"
#include "app/qt/workspace/tab_strip.h"
#include "app/qt/workspace/vertical_tab_sidebar.h"
#include "support/base64.h"
#include "app/qt/shell/app_services.h"
#include "app/qt/shell/update_button.h"
#include "app/qt/shell/update_feed_controller.h"
#include "tervix/core/terminal/selection_service.h"
#include "tervix/view/find/terminal_find_bar_view.h"
#include "tervix/view/input/terminal_scroller.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/pane_screen.h"
#include "support/json/writer.h"
#include "app/tests/daemon_process.h"
#include "tools/screen_text.h"

namespace app {
namespace {

using qt_test::paneScreen;
using qt_test::waitFor;

// True once the pane's shell has drawn its prompt: its line editor is then
// reading the terminal. Keys typed before that race the shell's start-up, and
// under load a typed command came out wrong ("cat: ...: No such file").
bool shellReady(SplitLayoutView& layout, const std::string& pane) {
    return paneScreen(layout, pane).find_first_not_of(" \n") != std::string::npos;
}

void screenshot(MainWindow& window, const char* name, int settleMs = 150) {
    QCoreApplication::processEvents();
    QTest::qWait(settleMs);
    const QString dir = QString::fromUtf8(ORVANE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
}

const Command& command(CommandAction action) { return *Command::forAction(action); }

// Shows the app's window at 1100 x 700; true once it is the active window.
bool showActive(MainWindow& window) {
    window.resize(1100, 700);
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// The daemon's own record of a workspace, asked through a client of its
// own: what the window shows must be what the daemon keeps.
SessionSnapshot daemonSession(DaemonClient& observer, const std::string& session) {
    auto reply = qt_test::callDaemon(observer, {{"type", "events.snapshot"}});
    EXPECT_TRUE(reply.ok()) << reply.message();
    if (!reply.ok() || !reply->snapshot || !reply->snapshot->sessions.count(session)) {
        ADD_FAILURE() << "no snapshot of " << session << " in "
                      << (reply.ok() ? reply->snapshot ? json::write(reply->snapshot->toJson()) : reply->type : "");
        return {};
    }
    return reply->snapshot->sessions.at(session);
}

WindowSnapshot daemonTab(DaemonClient& observer, const std::string& session, const std::string& tab) {
    for (const WindowSnapshot& window : daemonSession(observer, session).windows)
        if (window.windowID == tab) return window;
    ADD_FAILURE() << "the daemon has no tab " << tab;
    return {};
}

std::vector<std::string> floatingIds(const WindowSnapshot& window) {
    std::vector<std::string> ids;
    for (const FloatingPane& f : window.floating.value_or(std::vector<FloatingPane>{})) ids.push_back(f.blockID);
    return ids;
}

struct Home {
    e2e::TempDir dir;
    QByteArray oldHome = qgetenv("HOME");
    Home() { qputenv("HOME", QByteArray::fromStdString(dir.path().string())); }
    ~Home() { qputenv("HOME", oldHome); }
    std::filesystem::path socket() const { return dir.path() / ".orvane/daemon.sock"; }
};

TEST(AppWindowEndToEnd, FirstWorkspaceShellTypingPaneCommandsAndRestart) {
    Home home;
    e2e::DaemonProcess daemon(home.dir.path(), home.socket());
    ASSERT_TRUE(daemon.waitAccepting());
    std::string pane;
    {
        DaemonClient client(home.socket().string(), e2e::daemonExe());
        DaemonClient observer(home.socket().string(), e2e::daemonExe());
        observer.start();
        ASSERT_TRUE(waitFor([&] { return observer.core().live(); }));
        OrvaneApp app(client, home.dir.path().string());
        MainWindow& window = app.window();
        Workspace& ws = app.workspace();
        ASSERT_TRUE(showActive(window));

        // The first workspace gets one tab with one shell.
        ASSERT_TRUE(waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }));
        pane = ws.tab().focus;
        SplitLayoutView& layout = window.root().layoutView();
        ASSERT_TRUE(waitFor([&] { return layout.paneView(pane) != nullptr; }));
        screenshot(window, "1-started");
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() &&
                                         dynamic_cast<PaneTerminalView*>(QApplication::focusWidget()); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");

        // Typed keys reach the shell; its output comes back into the pane.
        ASSERT_TRUE(waitFor([&] { return shellReady(layout, pane); }));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo hi-$((6*7))"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return paneScreen(layout, pane).find("\nhi-42") != std::string::npos; }))
            << paneScreen(layout, pane);
        screenshot(window, "2-echo");

        // Split Right: a second pane beside the first, in the window and the model.
        runCommand(command(CommandAction::splitRight), ws);
        ASSERT_TRUE(waitFor([&] { return ws.tab().layout.panes().size() == 2; }));
        const std::string second = ws.tab().layout.panes()[1];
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
            EXPECT_EQ(kept.layout.panes(), (std::vector<std::string>{pane, second}));
            ASSERT_FALSE(kept.layout.isPane());
            EXPECT_EQ(kept.layout.axis(), Axis::horizontal);
            EXPECT_EQ(kept.selectedBlock, ws.tab().focus);
        }

        // Zoom shows the focused pane alone.
        runCommand(command(CommandAction::toggleZoom), ws);
        ASSERT_TRUE(waitFor([&] { return ws.tab().zoomed && layout.paneView(pane) == nullptr; }));
        EXPECT_EQ(layout.paneView(ws.tab().focus)->geometry(), layout.rect());
        screenshot(window, "4-zoom");
        EXPECT_EQ(daemonTab(observer, session, tabId).zoomedBlock, std::optional<std::string>(ws.tab().focus));
        runCommand(command(CommandAction::toggleZoom), ws);
        ASSERT_TRUE(waitFor([&] { return !ws.tab().zoomed && layout.paneView(pane) != nullptr; }));
        EXPECT_EQ(daemonTab(observer, session, tabId).zoomedBlock, std::nullopt);

        // Float the focused pane over the layout, then hide it.
        const std::string floated = ws.tab().focus;
        runCommand(command(CommandAction::floatOrDock), ws);
        ASSERT_TRUE(waitFor([&] { return ws.tab().isFloating(floated); }));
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
        ASSERT_TRUE(waitFor([&] { return layout.paneView(floated) == nullptr && ws.tab().panes().size() == 1; }));
        ASSERT_NE(ws.currentSession(), nullptr);
        ASSERT_TRUE(ws.currentSession()->hidden.has_value());
        EXPECT_EQ(*ws.currentSession()->hidden, std::vector<std::string>{floated});
        screenshot(window, "6-hidden");
        {
            const SessionSnapshot kept = daemonSession(observer, session);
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
            HiddenPanes* hidden = window.root().hiddenPanes();
            QWidget* row = hidden ? hidden->findChild<QWidget*>(QString::fromStdString(floated)) : nullptr;
            return row && row->isVisible();
        }));
        const bool wasDark = app.terminals().isDark();
        runCommand(command(CommandAction::toggleAppearance), ws);
        EXPECT_NE(app.terminals().isDark(), wasDark);
        screenshot(window, "8-vertical-toggled-appearance");
    }

    // A new app on the same daemon shows the same workspace and pane, with
    // what the shell printed before.
    DaemonClient client(home.socket().string(), e2e::daemonExe());
    OrvaneApp app(client, home.dir.path().string());
    app.window().resize(1100, 700);
    app.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
    ASSERT_TRUE(waitFor([&] { return app.workspace().tab().focus == pane; }));
    SplitLayoutView& layout = app.window().root().layoutView();
    ASSERT_TRUE(waitFor([&] { return paneScreen(layout, pane).find("\nhi-42") != std::string::npos; }))
        << paneScreen(layout, pane);
    screenshot(app.window(), "7-restarted");
}

// Started where no daemon lies beside it and none answers: the bar says
// that the daemon is down and, in its notice, why.
// The daemon dies under the app (kill -9): the app starts a new one, which
// restores the layout under the same pane ids. Every pane comes back live,
// the user is told once what ended, and a click on a pane that was not
// focused sends what is typed next to that pane.
TEST(AppWindowEndToEnd, AfterTheDaemonDiesEveryPaneIsLiveAndAClickChoosesWhereKeysGo) {
    Home home;
    auto daemon = std::make_unique<e2e::DaemonProcess>(home.dir.path(), home.socket());
    ASSERT_TRUE(daemon->waitAccepting());
    DaemonClient client(home.socket().string(), e2e::daemonExe());
    OrvaneApp app(client, home.dir.path().string());
    MainWindow& window = app.window();
    Workspace& ws = app.workspace();
    ASSERT_TRUE(showActive(window));
    SplitLayoutView& layout = window.root().layoutView();

    // Three panes: one on the left, two stacked on the right.
    ASSERT_TRUE(waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }));
    runCommand(command(CommandAction::splitRight), ws);
    ASSERT_TRUE(waitFor([&] { return ws.tab().layout.panes().size() == 2; }));
    runCommand(command(CommandAction::splitDown), ws);
    ASSERT_TRUE(waitFor([&] { return ws.tab().layout.panes().size() == 3; }));
    const std::vector<std::string> panes = ws.tab().layout.panes();
    const std::string top = panes[1], bottom = panes[2];
    ASSERT_EQ(ws.tab().focus, bottom);
    for (const std::string& pane : panes) ASSERT_TRUE(waitFor([&] { return shellReady(layout, pane); })) << pane;
    // The daemon has saved the three panes, so the next one restores them.
    const auto saved = home.socket().parent_path() / "layout.json";
    ASSERT_TRUE(waitFor([&] {
        std::ifstream file(saved);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return std::all_of(panes.begin(), panes.end(), [&](const std::string& pane) {
            return text.find("\"block_id\":\"" + pane + "\"") != std::string::npos;
        });
    }));

    const std::string oldInstance = ws.snapshot()->instance;
    std::vector<std::string> notices;
    QObject::connect(&ws, &Workspace::noticeChanged, [&] {
        if (ws.notice()) notices.push_back(*ws.notice());
    });
    daemon->kill();
    ASSERT_TRUE(waitFor([&] { return ws.snapshot() && ws.snapshot()->instance != oldInstance; }));
    const std::string& instance = ws.snapshot()->instance;
    const pid_t launched = static_cast<pid_t>(std::stol(instance.substr(0, instance.find('-'))));
    struct StopLaunched {
        pid_t pid;
        ~StopLaunched() { e2e::stopLaunched(pid); }
    } stop{launched};

    // The same ids name the new daemon's panes; each shows its new shell.
    ASSERT_TRUE(waitFor([&] { return ws.tab().layout.panes() == panes; })) << ws.tab().layout.panes().size();
    for (const std::string& pane : panes)
        ASSERT_TRUE(waitFor([&] { return shellReady(layout, pane); })) << pane << " stays blank";
    screenshot(window, "daemon-1-restarted");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "The daemon restarted and the programs in 3 panes ended: Shell ~, Shell ~, Shell ~");
    // Still up once the new shells are in, until the person dismisses it.
    EXPECT_EQ(ws.notice(), notices[0]);
    EXPECT_TRUE(ws.noticeDismissable());

    // A click on the top pane focuses it, and the keys typed then reach it.
    PaneTerminalView* topView = qt_test::terminalOf(layout, top);
    ASSERT_NE(topView, nullptr);
    QTest::mouseClick(topView, Qt::LeftButton, {}, QPoint(40, topView->height() / 2));
    ASSERT_TRUE(waitFor([&] { return ws.tab().focus == top && QApplication::focusWidget() == topView; }))
        << ws.tab().focus;
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo hello-$((40+2))-top"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return paneScreen(layout, top).find("\nhello-42-top") != std::string::npos; }))
        << paneScreen(layout, top);
    EXPECT_EQ(paneScreen(layout, bottom).find("hello"), std::string::npos) << paneScreen(layout, bottom);
    screenshot(window, "daemon-2-typed-into-clicked-pane");
}

TEST(AppWindowEndToEnd, ADaemonThatCannotStartIsNamedInTheBar) {
    Home home;
    const std::string missing = (home.dir.path() / "app" / "orvane-daemon").string();
    DaemonClient client(home.socket().string(), missing);
    OrvaneApp app(client, home.dir.path().string());
    app.window().resize(1100, 700);
    app.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));

    const QString why = QString::fromStdString("cannot launch " + missing + ": No such file or directory");
    const auto shown = [&](auto&& matches) {
        for (QLabel* label : app.window().findChildren<QLabel*>())
            if (label->isVisible() && matches(*label)) return true;
        return false;
    };
    // One line cut at its end to the bar's width, what failed first; the
    // whole text in the tooltip.
    const auto tooltipText = [](const QString& tip) {
        QTextDocument doc;
        doc.setHtml(tip);
        return doc.toPlainText();
    };
    ASSERT_TRUE(waitFor([&] {
        return shown([&](const QLabel& l) {
            return tooltipText(l.toolTip()) == why && l.text().startsWith(QStringLiteral("cannot launch /")) &&
                   l.fontMetrics().horizontalAdvance(l.text()) <= 320;
        });
    }));
    EXPECT_TRUE(client.down());
    EXPECT_TRUE(shown([](const QLabel& l) { return l.text() == QStringLiteral("Daemon disconnected"); }));
    screenshot(app.window(), "9-daemon-cannot-start");
}

// Counts the bells that reach the pane's delegate and passes everything the
// store needs on to it.
class BellTap final : public tervix::TerminalViewDelegate {
  public:
    explicit BellTap(tervix::TerminalViewDelegate& inner) : inner_(inner) {}
    int bells = 0;
    void bell(tervix::TerminalView&) override { ++bells; }
    void sizeChanged(tervix::TerminalView& v, int c, int r) override { inner_.sizeChanged(v, c, r); }
    void setTerminalTitle(tervix::TerminalView& v, const std::string& t) override { inner_.setTerminalTitle(v, t); }
    void hostCurrentDirectoryUpdate(tervix::TerminalView& v, const std::optional<std::string>& d) override {
        inner_.hostCurrentDirectoryUpdate(v, d);
    }
    void send(tervix::TerminalView& v, std::span<const std::uint8_t> data) override { inner_.send(v, data); }
    void scrolled(tervix::TerminalView& v, double p) override { inner_.scrolled(v, p); }
    void requestOpenLink(tervix::TerminalView& v, const std::string& l,
                         const std::map<std::string, std::string>& p) override {
        inner_.requestOpenLink(v, l, p);
    }
    void rangeChanged(tervix::TerminalView& v, int a, int b) override { inner_.rangeChanged(v, a, b); }

  private:
    tervix::TerminalViewDelegate& inner_;
};

// A pane of the real app: find, link hover and the bell through the view's
// one input path, and a background picture chosen through the store.
TEST(AppWindowEndToEnd, PaneFindsHoversRingsOnceAndShowsTheBackgroundPicture) {
    Home home;
    e2e::DaemonProcess daemon(home.dir.path(), home.socket());
    ASSERT_TRUE(daemon.waitAccepting());
    DaemonClient client(home.socket().string(), e2e::daemonExe());
    OrvaneApp app(client, home.dir.path().string());
    MainWindow& window = app.window();
    Workspace& ws = app.workspace();
    ASSERT_TRUE(showActive(window));
    ASSERT_TRUE(waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }));
    const std::string pane = ws.tab().focus;
    SplitLayoutView& layout = window.root().layoutView();
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<PaneTerminalView*>(QApplication::focusWidget()) != nullptr; }));
    auto* view = static_cast<PaneTerminalView*>(QApplication::focusWidget());
    EXPECT_EQ(view->findChildren<tervix::view::TerminalScroller*>().size(), 1u) << "one scroller per pane";

    const auto notes = home.dir.path() / "notes.txt";
    {
        std::FILE* f = std::fopen(notes.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("docs at https://example.com/guide today\nfind the needle here\n", f);
        std::fclose(f);
    }
    ASSERT_TRUE(waitFor([&] { return shellReady(layout, pane); }));
    QTest::keyClicks(view, QStringLiteral("clear; cat ") + QString::fromStdString(notes.string()));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return paneScreen(layout, pane).find("\nfind the needle here") != std::string::npos; }))
        << paneScreen(layout, pane);
    // The row the URL is on.
    auto& terminal = *view->TerminalView::terminal();
    int urlRow = -1;
    ASSERT_TRUE(waitFor([&] {
        terminal.terminalLock().withLock([&] {
            for (int r = 0; r < terminal.rows(); ++r)
                if (terminal.rowText(r).rfind("docs at", 0) == 0) urlRow = r;
        });
        return urlRow >= 0;
    }));
    const auto cell = *view->cellDimension();
    const QPoint onUrl(int(14.5 * cell.width), int((urlRow + 0.5) * cell.height));

    // Hovering the URL underlines it.
    QTest::mouseMove(view, onUrl);
    ASSERT_TRUE(waitFor([&] { return view->linkHighlightRange().has_value(); }));
    screenshot(window, "9-link-hover");

    // Ctrl+Shift+F opens the find bar; the match is selected and drawn so.
    QTest::mouseMove(view, QPoint(view->width() / 2, view->height() - 4));
    ASSERT_TRUE(waitFor([&] { return !view->linkHighlightRange().has_value(); }));
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(view->findBar(), nullptr);
    ASSERT_TRUE(waitFor([&] { return view->findBar()->isVisible(); }));
    QTest::keyClicks(view->findBar()->searchField(), QStringLiteral("needle"));
    EXPECT_EQ(terminal.terminalLock().withLock([&] {
        auto& s = *view->TerminalView::selection();
        return s.active() ? s.getSelectedText() : std::string();
    }),
              "needle");
    screenshot(window, "10-find");
    QTest::keyClick(view->findBar()->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }));

    // Ten bells in a row ring once.
    auto tap = std::make_shared<BellTap>(*view->terminalDelegate());
    view->setTerminalDelegate(tap);
    QTest::keyClicks(view, QStringLiteral("printf '\\a\\a\\a\\a\\a\\a\\a\\a\\a\\a'; echo rung-$((2*5))"));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return paneScreen(layout, pane).find("\nrung-10") != std::string::npos; }))
        << paneScreen(layout, pane);
    QTest::qWait(300);
    EXPECT_EQ(tap->bells, 1);

    // A picture chosen through the store shows behind the panes.
    const auto picture = home.dir.path() / "picture.png";
    {
        QImage image(900, 600, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient gradient(0, 0, 900, 600);
        gradient.setColorAt(0, QColor(250, 190, 60));
        gradient.setColorAt(1, QColor(40, 90, 220));
        p.fillRect(image.rect(), gradient);
        p.setBrush(QColor(255, 255, 255));
        p.drawEllipse(QPoint(450, 300), 200, 200);
        p.end();
        ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    }
    app.services().imageChooser = [&] { return std::optional<std::string>(picture.string()); };
    ws.chooseBackgroundImage();
    EXPECT_FALSE(ws.backgroundImage().isNull());
    EXPECT_TRUE(ws.backgroundImageEnabled());
    EXPECT_TRUE(std::filesystem::exists(home.dir.path() / "Library/Application Support/Orvane/background-dither.png"));
    EXPECT_TRUE(std::filesystem::exists(home.dir.path() / "Library/Application Support/Orvane/background-source.png"));
    screenshot(window, "11-background");
    // A filter look, rendered off the main thread, replaces it.
    const QImage plain = ws.backgroundImage();
    ws.setBackgroundFilter(BackgroundFilter::c64);
    ASSERT_TRUE(waitFor([&] { return ws.backgroundImage() != plain; }));
    EXPECT_EQ(ws.backgroundImage().size(), QSize(900, 600));
    screenshot(window, "11b-background-c64");

    // A feed on loopback with a newer version: the top bar shows the star.
    QTcpServer feed;
    ASSERT_TRUE(feed.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&feed, &QTcpServer::newConnection, [&feed] {
        QTcpSocket* socket = feed.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            const QByteArray body = R"({"version": "9.9.9", "url": "https://orvane.invalid/download"})";
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    });
    UpdateController updates(QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(feed.serverPort())), "0.1.0");
    window.root().showUpdates(updates);
    ASSERT_NE(window.root().updateButton(), nullptr);
    EXPECT_FALSE(window.root().updateButton()->isVisible());
    updates.probe();
    ASSERT_TRUE(waitFor([&] { return window.root().updateButton()->isVisible(); }));
    EXPECT_EQ(window.root().updateButton()->toolTip(), QStringLiteral("Update to Orvane 9.9.9"));
    screenshot(window, "12-update-waiting");
    view->setTerminalDelegate(std::weak_ptr<tervix::TerminalViewDelegate>());
}

// Three workspaces; in the first a parent agent in a tab of its own with two
// sub-agent panes in tabs of their own (nested under it) and a plain tab;
// status reports of working, done, blocked and question from a test client.
// The strip, its agent list, the summary and the sidebar in light and dark;
// then a click on another workspace's row switches to it and focuses its pane.
TEST(AppWindowEndToEnd, AgentsAtAGlanceInTheStripSummaryAndSidebar) {
    Home home;
    e2e::DaemonProcess daemon(home.dir.path(), home.socket());
    ASSERT_TRUE(daemon.waitAccepting());
    DaemonClient client(home.socket().string(), e2e::daemonExe());
    DaemonClient reporter(home.socket().string(), e2e::daemonExe());
    reporter.start();
    ASSERT_TRUE(waitFor([&] { return reporter.core().live(); }));
    OrvaneApp app(client, home.dir.path().string());
    MainWindow& window = app.window();
    Workspace& ws = app.workspace();
    ws.setAppearance(AppearanceMode::light);
    window.resize(1240, 720);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }));
    const std::string plain = ws.tab().focus;

    // An agent named claude (a copy of sleep under that name).
    const auto agent = home.dir.path() / "claude";
    std::filesystem::copy_file("/bin/sleep", agent);
    const auto spawnTab = [&](const std::string& session, const std::string& label, std::optional<std::string> parent,
                              bool isAgent, std::optional<std::string> cwd = std::nullopt) {
        JSONValue::Object body{{"type", "layout.tab"}, {"session", session}, {"cols", 80}, {"rows", 24},
                               {"label", label}};
        if (cwd) body["cwd"] = *cwd;
        if (parent) body["parent"] = *parent;
        if (isAgent) body["command"] = JSONValue::Array{agent.string(), "300"};
        auto spawned = qt_test::callDaemon(reporter, body);
        EXPECT_TRUE(spawned.ok()) << spawned.message();
        return spawned.ok() && spawned->terminal ? *spawned->terminal : std::string();
    };
    const auto createSession = [&](const std::string& id, const std::string& label) {
        auto reply = qt_test::callDaemon(
            reporter, {{"type", "layout.command"},
                       {"command", JSONValue::Object{{"op", "create_session"}, {"session", id}, {"label", label}}}});
        EXPECT_TRUE(reply.ok()) << reply.message();
    };
    // The parent works in a repository on main, the first sub-agent in a
    // worktree of it on another branch.
    const auto repo = home.dir.path() / "app";
    const auto worktree = home.dir.path() / "app-login";
    std::filesystem::create_directories(repo);
    const auto git = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(repo.string()));
        p.start(QStringLiteral("git"), QStringList{"-c", "user.name=t", "-c", "user.email=t@example.invalid"} + args);
        ASSERT_TRUE(p.waitForFinished(20000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    git({"init", "-q", "-b", "main"});
    git({"commit", "-q", "--allow-empty", "-m", "first"});
    git({"worktree", "add", "-q", "-b", "feature/login", QString::fromStdString(worktree.string())});
    const std::string parent = spawnTab("default", "claude: fix login", std::nullopt, true, repo.string());
    const std::string sub1 = spawnTab("default", "claude: write tests", parent, false, worktree.string());
    const std::string sub2 = spawnTab("default", "claude: update docs", parent, false);
    createSession("beta", "Beta");
    const std::string beta = spawnTab("beta", "Review", std::nullopt, false);
    createSession("gamma", "Gamma");
    const std::string gamma = spawnTab("gamma", "Deploy", std::nullopt, false);
    ASSERT_FALSE(parent.empty() || sub1.empty() || sub2.empty() || beta.empty() || gamma.empty());

    const auto report = [&](const std::string& session, const std::string& block, const std::string& body) {
        auto reply = qt_test::callDaemon(
            reporter, {{"type", "status.report"}, {"session", session}, {"block", block}, {"body", body}});
        EXPECT_TRUE(reply.ok()) << body << ": " << reply.message();
    };
    report("default", parent, "state=working;app=claude;msg=" + base64::encode("Fixing the login form"));
    report("default", parent, "id=agent/r1;state=done;title=" + base64::encode("Review tests"));
    report("default", sub1, "state=done;msg=" + base64::encode("12 tests pass"));
    report("default", sub2, "state=working");
    report("default", plain, "state=done");
    report("beta", beta, "id=perm;state=blocked;kind=permission;title=" + base64::encode("Allow <b>rm</b>?"));
    report("gamma", gamma, "id=ask;state=blocked;kind=question;title=" + base64::encode("Which branch?"));

    // The parent's tab is the selected one.
    ASSERT_TRUE(waitFor([&] { return ws.meta(parent).program == Program(Program::Kind::claude); }));
    ws.focus(parent);
    ASSERT_TRUE(waitFor([&] { return ws.tab().focus == parent && ws.tabs().size() == 4; }));
    TabStrip& strip = *window.root().tabStrip();
    const auto itemOf = [&](const std::string& pane) -> TabItem* {
        for (TabItem* item : strip.items())
            if (item->tab().focus == pane) return item;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] {
        TabItem* p = itemOf(parent);
        TabItem* d = itemOf(plain);
        return p && d && p->spinnerShown() && p->agentCount() == 3 && d->doneDotShown() &&
               ws.meta(sub1).status() == std::optional<std::string>("completed") && !ws.metaRef(beta).statuses.empty();
    }));
    // Nested tabs stay out of the strip; the done dot only on the unselected tab.
    EXPECT_EQ(strip.items().size(), 2u);
    EXPECT_EQ(itemOf(sub1), nullptr);
    EXPECT_EQ(itemOf(sub2), nullptr);
    EXPECT_FALSE(itemOf(parent)->doneDotShown());
    EXPECT_EQ(itemOf(parent)->agentText(), QStringLiteral("3 agents"));
    const AgentCounts counts = window.root().agentSummary()->counts();
    EXPECT_EQ(counts, (AgentCounts{0, 2, 2}));  // parent and sub2 working; sub1 and the plain tab done
    // No other platform's words or key signs anywhere in the window: labels,
    // buttons, tooltips and menus.
    const auto foreign = [](const QString& text) {
        return text.contains(QStringLiteral("\u2318")) || text.contains(QStringLiteral("\u2325")) ||
               text.contains(QRegularExpression(QStringLiteral("\\bMac\\b")));
    };
    QStringList seen;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        seen << w->toolTip();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) seen << b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) seen << l->text();
        for (QAction* a : w->actions()) seen << a->text() << a->toolTip();
    }
    seen << QString::fromStdString(ws.hostLabel());
    for (const QString& text : seen) EXPECT_FALSE(foreign(text)) << text.toStdString();
    screenshot(window, "glance-1-strip-light", 400);

    // Resting on the parent's tab opens its agent list.
    const auto popoverShot = [&](const char* name) {
        TabItem* item = itemOf(parent);
        QCursor::setPos(item->mapToGlobal(item->rect().center()));
        ASSERT_TRUE(waitFor([&] { return item->agentsPopover() && item->agentsPopover()->isVisible(); }, 5000));
        QTest::qWait(200);
        QWidget* popover = item->agentsPopover();
        ASSERT_NE(popover, nullptr);
        EXPECT_EQ(popover->findChildren<AgentRow*>().size(), 3u);
        const QRect area = window.frameGeometry().united(popover->frameGeometry());
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                          std::min(area.height(), 420));
        QDir().mkpath(QString::fromUtf8(ORVANE_SCREENSHOT_DIR));
        ASSERT_FALSE(shot.isNull()) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
        ASSERT_TRUE(shot.save(QString::fromUtf8(ORVANE_SCREENSHOT_DIR) + QStringLiteral("/") +
                              QString::fromLatin1(name) + QStringLiteral(".png")));
        QCursor::setPos(window.mapToGlobal(QPoint(window.width() / 2, window.height() - 40)));
        ASSERT_TRUE(waitFor([&] { return !item->agentsPopover(); }, 5000));
    };
    popoverShot("glance-2-agents-light");

    ws.setAppearance(AppearanceMode::dark);
    screenshot(window, "glance-3-strip-dark", 400);
    popoverShot("glance-4-agents-dark");

    // The vertical sidebar: every workspace, the parent's card, nested tabs
    // left out.
    ws.setTabStripLayout(TabStripLayout::vertical);
    VerticalTabSidebar& sidebar = *window.root().sidebar();
    ASSERT_TRUE(waitFor([&] { return sidebar.isVisible(); }));
    const auto widgetOf = [&](const std::string& name) {
        return sidebar.list()->findChild<QWidget*>(QString::fromStdString(name));
    };
    const std::string parentTab = ws.tab().id;
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<AgentCard*>(widgetOf(parentTab)) != nullptr; }));
    auto* card = dynamic_cast<AgentCard*>(widgetOf(parentTab));
    EXPECT_EQ(card->countText(), QStringLiteral("3 agents"));
    EXPECT_EQ(card->doneText(), QStringLiteral("2/3 done"));
    std::vector<std::string> rowPanes;
    for (AgentRow* row : card->rows()) rowPanes.push_back(row->pane() + ":" + row->state().label);
    EXPECT_EQ(rowPanes, (std::vector<std::string>{sub1 + ":Done", sub2 + ":Working", parent + ":Done"}));
    // The card's git head, and the branch of the agent in the other
    // worktree, read off the main thread.
    ASSERT_TRUE(waitFor([&] {
        auto* c = dynamic_cast<AgentCard*>(widgetOf(parentTab));
        QLabel* head = c ? c->findChild<QLabel*>("head") : nullptr;
        return head && head->text().endsWith(QStringLiteral("app/main")) && c->rows()[0]->branch() == "feature/login";
    }));
    card = dynamic_cast<AgentCard*>(widgetOf(parentTab));
    EXPECT_EQ(card->rows()[1]->branch(), std::nullopt);
    for (const Tab& tab : ws.tabs())
        if (tab.focus == sub1 || tab.focus == sub2) {
            EXPECT_EQ(widgetOf(tab.id), nullptr) << tab.label;
        }
    for (const char* header : {"header:default", "header:beta", "header:gamma"})
        EXPECT_NE(widgetOf(header), nullptr) << header;
    screenshot(window, "glance-5-sidebar-dark", 400);
    ws.setAppearance(AppearanceMode::light);
    screenshot(window, "glance-6-sidebar-light", 400);

    // A click on Beta's row: Beta becomes current and its pane has the focus,
    // in the window and in the daemon.
    const SessionSnapshot betaKept = daemonSession(reporter, "beta");
    ASSERT_EQ(betaKept.windows.size(), 1u);
    const std::string betaTab = betaKept.windows.front().windowID;
    auto* row = dynamic_cast<SidebarTabRow*>(widgetOf(betaTab));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->statusLines(), 1);  // the permission prompt, by its record id
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 12));
    ASSERT_TRUE(waitFor([&] { return ws.sessionID() == "beta" && ws.tab().focus == beta; }));
    SplitLayoutView& layout = window.root().layoutView();
    ASSERT_TRUE(waitFor([&] {
        PaneView* view = layout.paneView(beta);
        return view && QApplication::focusWidget() && view->isAncestorOf(QApplication::focusWidget());
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
    const SessionSnapshot betaAfter = daemonSession(reporter, "beta");
    EXPECT_EQ(betaAfter.activeWindow, std::optional<std::string>(betaTab));
    EXPECT_EQ(betaAfter.windows.front().selectedBlock, beta);
    ASSERT_TRUE(waitFor([&] {
        auto* r = dynamic_cast<SidebarTabRow*>(widgetOf(betaTab));
        return r && r->on();
    }));
    screenshot(window, "glance-7-sidebar-switched", 400);

    // Back in the first workspace, the plain tab selected: its done dot goes.
    ws.setTabStripLayout(TabStripLayout::horizontal);
    ws.jump(plain);
    ASSERT_TRUE(waitFor([&] {
        TabItem* d = itemOf(plain);
        return ws.sessionID() == "default" && d && d->on() && !d->doneDotShown();
    }));
    // The nested tabs are listed only while one of them is selected.
    ws.jump(sub1);
    ASSERT_TRUE(waitFor([&] { return itemOf(sub1) != nullptr && itemOf(sub2) == nullptr; }));
    screenshot(window, "glance-8-nested-selected", 400);
}

// Counts the presses that reach a widget (a double click's second press
// comes as a double-click event).
class PressCount : public QObject {
  public:
    int presses = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) ++presses;
        return false;
    }
};

// Whether a process runs with exactly this command line.
bool processRuns(const std::string& commandLine) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (line == commandLine) return true;
    }
    return false;
}

// `clicks` clicks at one place of the window, each within the double-click
// interval of the one before: the window has caught up with the first
// before the next, as with a person's double or triple click.
void multiClick(MainWindow& window, QPoint at, int clicks, const std::function<bool()>& caughtUp) {
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(waitFor(caughtUp));
    for (int click = 1; click < clicks; ++click) {
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    }
    QTest::qWait(200);
}

// A double, triple or quadruple click on the preview's close button, which
// the pane's own close button takes the place of once the preview has gone:
// the preview closes, the pane and the program running in it stay. One on
// the find bar's close button closes the bar and leaves the terminal under
// it untouched; a double click on the terminal's text still selects a word,
// a triple click its line.
TEST(AppWindowEndToEnd, AMultiClickClosesOnlyWhatItsFirstClickHit) {
    Home home;
    e2e::DaemonProcess daemon(home.dir.path(), home.socket());
    ASSERT_TRUE(daemon.waitAccepting());
    DaemonClient client(home.socket().string(), e2e::daemonExe());
    DaemonClient observer(home.socket().string(), e2e::daemonExe());
    observer.start();
    ASSERT_TRUE(waitFor([&] { return observer.core().live(); }));
    OrvaneApp app(client, home.dir.path().string());
    MainWindow& window = app.window();
    Workspace& ws = app.workspace();
    ASSERT_TRUE(showActive(window));
    ASSERT_TRUE(waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }));
    const std::string pane = ws.tab().focus, session = ws.sessionID(), tab = ws.tab().id;
    SplitLayoutView& layout = window.root().layoutView();
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<PaneTerminalView*>(QApplication::focusWidget()) != nullptr; }));
    auto* view = static_cast<PaneTerminalView*>(QApplication::focusWidget());
    ASSERT_TRUE(waitFor([&] { return shellReady(layout, pane); }));
    // A duration no other test sleeps for.
    const std::string sleeping("sleep\0" "987" "\0", 10);
    QTest::keyClicks(view, QStringLiteral("sleep 987"));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return processRuns(sleeping); }));
    const auto notes = home.dir.path() / "notes.md";
    std::ofstream(notes) << "# Notes\n";
    QWidget* preview = window.root().findChild<QWidget*>("preview");
    PressCount count;
    view->installEventFilter(&count);

    for (const int clicks : {2, 3, 4}) {
        SCOPED_TRACE(std::to_string(clicks) + " clicks");
        ASSERT_TRUE(ws.openPreview(notes.string(), pane));
        ASSERT_TRUE(waitFor([&] { return preview->isVisible(); }));
        QWidget* closePreview = preview->findChild<QWidget*>("closePreview");
        ASSERT_NE(closePreview, nullptr);
        ASSERT_TRUE(waitFor([&] { return window.childAt(closePreview->mapTo(&window, closePreview->rect().center())) == closePreview; }));
        const QPoint onClose = closePreview->mapTo(&window, closePreview->rect().center());
        if (clicks == 3) screenshot(window, "double-click-1-preview");
        multiClick(window, onClose, clicks, [&] {
            // The pane's own close button has come under the pointer.
            QWidget* under = window.childAt(onClose);
            return !ws.preview() && under && under->objectName() == QStringLiteral("Close Pane");
        });
        if (clicks == 3) screenshot(window, "double-click-2-preview-closed");
        EXPECT_FALSE(ws.preview());
        ASSERT_EQ(ws.tabs().size(), 1u);
        EXPECT_EQ(ws.tab().panes(), std::vector<std::string>{pane});
        EXPECT_NE(layout.paneView(pane), nullptr);
        {
            const SessionSnapshot kept = daemonSession(observer, session);
            ASSERT_EQ(kept.blocks.count(pane), 1u) << "the pane was closed";
            EXPECT_TRUE(kept.blocks.at(pane).running);
            EXPECT_EQ(daemonTab(observer, session, tab).layout.panes(), std::vector<std::string>{pane});
        }
        EXPECT_TRUE(processRuns(sleeping)) << "the pane's program was ended";

        // The find bar's close button, over the terminal.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_NE(view->findBar(), nullptr);
        ASSERT_TRUE(waitFor([&] { return view->findBar()->isVisible(); }));
        QWidget* closeFind = view->findBar()->closeButton();
        const QPoint onFindClose = closeFind->mapTo(&window, closeFind->rect().center());
        ASSERT_EQ(window.childAt(onFindClose), closeFind);
        multiClick(window, onFindClose, clicks, [&] { return !view->findBar()->isVisible(); });
        EXPECT_FALSE(view->findBar()->isVisible());
        EXPECT_EQ(count.presses, 0) << "the terminal under the find bar got a click after the first";
    }

    // A double click on the terminal's text selects the word under it, a
    // triple click its line.
    auto& terminal = *view->TerminalView::terminal();
    int row = -1;
    ASSERT_TRUE(waitFor([&] {
        terminal.terminalLock().withLock([&] {
            for (int r = 0; r < terminal.rows(); ++r)
                if (terminal.rowText(r).find("sleep 987") != std::string::npos) row = r;
        });
        return row >= 0;
    }));
    int column = 0;
    std::string line;
    terminal.terminalLock().withLock([&] {
        line = terminal.rowText(row);
        column = int(line.find("sleep 987"));
    });
    line.erase(line.find_last_not_of(' ') + 1);
    const auto cell = *view->cellDimension();
    const QPoint onWord = view->mapTo(&window, QPoint(int((column + 2.5) * cell.width), int((row + 0.5) * cell.height)));
    const auto selected = [&] {
        return terminal.terminalLock().withLock([&] {
            auto& s = *view->TerminalView::selection();
            return s.active() ? s.getSelectedText() : std::string();
        });
    };
    multiClick(window, onWord, 2, [] { return true; });
    EXPECT_EQ(count.presses, 2);
    EXPECT_EQ(selected(), "sleep");
    // QTest's clock is past the interval again: a new chain of clicks, on
    // another word, so the terminal counts anew too.
    const QPoint onNumber = view->mapTo(&window, QPoint(int((column + 7.5) * cell.width), int((row + 0.5) * cell.height)));
    multiClick(window, onNumber, 3, [] { return true; });
    EXPECT_EQ(count.presses, 5);
    EXPECT_EQ(selected(), line);
}

TEST(AppWindowEndToEnd, TheFirstWindowFitsTheScreen) {
    Home home;
    DaemonClient client(home.socket().string(), (home.dir.path() / "app" / "orvane-daemon").string());
    OrvaneApp app(client, home.dir.path().string());
    MainWindow& window = app.window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    const qreal ratio = window.devicePixelRatio();
    const std::string sizes = "window " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) +
                              " at " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + ", screen " +
                              std::to_string(available.width()) + "x" + std::to_string(available.height()) +
                              " at scale " + std::to_string(ratio);
    EXPECT_TRUE(available.contains(frame)) << sizes;
    // In the screen's pixels too, which the units round.
    const auto inPixels = [ratio](int start, int length) { return std::ceil((start + length) * ratio); };
    EXPECT_LE(inPixels(frame.x(), frame.width()), std::floor((available.x() + available.width()) * ratio)) << sizes;
    EXPECT_LE(inPixels(frame.y(), frame.height()), std::floor((available.y() + available.height()) * ratio)) << sizes;
    // As large as the screen allows, up to 1280 by 800.
    EXPECT_GE(window.width(), std::min(1280, available.width() - 1)) << sizes;
    EXPECT_GE(window.height(), std::min(800, available.height() - 1)) << sizes;
    screenshot(window, qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "first-window-scaled" : "first-window");
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
