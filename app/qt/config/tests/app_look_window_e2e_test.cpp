// The app's look in a real window (run under xvfb-run) against the real
// daemon in a fresh home: the built-in themes that ship with the program
// (this test runs from the program's folder, where the resource lookup finds
// them), and the window opacity changed while the app runs. Each step leaves
// a screenshot for a person to look at.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/finding/go_directory.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/finding/command_picker.h"
#include "app/qt/finding/session_picker.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/settings/settings_config_slider.h"
#include "app/qt/settings/settings_themes_pane.h"
#include "app/qt/settings/settings_window.h"
#include "app/qt/shell/app_delegate.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/pane_screen.h"
#include "app/tests/daemon_process.h"
#include "tools/screen_text.h"

namespace app {
namespace {
namespace fs = std::filesystem;

using qt_test::paneScreen;
using qt_test::terminalOf;
using qt_test::waitFor;

QImage shotOf(QWidget& window, const QString& name, int settleMs = 200) {
    QCoreApplication::processEvents();
    QTest::qWait(settleMs);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    EXPECT_FALSE(shot.isNull());
    const QString dir = QString::fromUtf8(ORVANE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/look-") + name + QStringLiteral(".png")));
    return shot.toImage();
}

// The whole screen, for a picker's list that opens as a window of its own.
void screenShot(const QString& name) {
    QCoreApplication::processEvents();
    QTest::qWait(200);
    const QString dir = QString::fromUtf8(ORVANE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        dir + QStringLiteral("/look-") + name + QStringLiteral(".png")));
}

// A home of its own with nothing in it: no themes of the person's, no
// resource folder named by the environment.
struct FreshHome {
    e2e::TempDir dir;
    QByteArray oldHome = qgetenv("HOME");
    QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    QByteArray oldResources = qgetenv("ORVANE_RESOURCES");
    FreshHome() {
        qputenv("HOME", QByteArray::fromStdString(dir.path().string()));
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("ORVANE_RESOURCES");
    }
    ~FreshHome() {
        qputenv("HOME", oldHome);
        if (!oldXdg.isEmpty()) qputenv("XDG_CONFIG_HOME", oldXdg);
        if (!oldResources.isEmpty()) qputenv("ORVANE_RESOURCES", oldResources);
    }
    fs::path socket() const { return dir.path() / ".orvane/daemon.sock"; }
    fs::path config() const { return dir.path() / ".config/config.orvane"; }
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key(key), mods);
}

// Pixels of `image` in `area` within `slack` of `colour` in each channel.
int pixelsNear(const QImage& image, const QRect& area, QColor colour, int slack = 6) {
    int near = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            near += std::abs(c.red() - colour.red()) <= slack &&
                    std::abs(c.green() - colour.green()) <= slack &&
                    std::abs(c.blue() - colour.blue()) <= slack;
        }
    return near;
}

struct RunningApp {
    FreshHome home;
    e2e::DaemonProcess daemon{home.dir.path(), home.socket()};
    std::unique_ptr<DaemonClient> client;
    std::unique_ptr<OrvaneApp> app;
    std::string pane;

    bool start() {
        if (!daemon.waitAccepting()) return false;
        client = std::make_unique<DaemonClient>(home.socket().string(), e2e::daemonExe());
        app = std::make_unique<OrvaneApp>(*client, home.dir.path().string());
        MainWindow& window = app->window();
        Workspace& ws = app->workspace();
        window.resize(1100, 700);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) return false;
        if (!waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }))
            return false;
        pane = ws.tab().focus;
        SplitLayoutView& layout = window.root().layoutView();
        return waitFor([&] {
            return terminalOf(layout, pane) &&
                   QApplication::focusWidget() == terminalOf(layout, pane) &&
                   isKnownShell(ws.foregroundProcess(pane).value_or(""));
        });
    }
    QRect terminalArea() {
        PaneTerminalView* view = terminalOf(app->window().root().layoutView(), pane);
        return QRect(view->mapTo(&app->window(), QPoint(0, 0)), view->size());
    }
};

TEST(AppLookEndToEnd, AFreshHomeListsTheBuiltInThemesAndOneRestylesThePanes) {
    RunningApp run;
    ASSERT_TRUE(run.start());
    MainWindow& window = run.app->window();
    Workspace& ws = run.app->workspace();
    RootView& root = window.root();
    SplitLayoutView& layout = root.layoutView();

    // Nothing of the person's, no Ghostty: the app's own themes, light and dark.
    const std::vector<ThemeListing> themes = ws.themes();
    ASSERT_GE(themes.size(), 20u);
    for (const ThemeListing& t : themes)
        EXPECT_EQ(t.source, ThemeListing::Source::orvane) << t.name;
    const auto listed = [&](const std::string& name) {
        return std::any_of(themes.begin(), themes.end(),
                           [&](const ThemeListing& t) { return t.name == name; });
    };
    EXPECT_TRUE(listed("Gruvbox Light"));
    EXPECT_TRUE(listed("Gruvbox Dark"));

    QTest::keyClicks(
        QApplication::focusWidget(),
        QStringLiteral("printf '\\033[41m red \\033[42m green \\033[44m blue \\033[0m\\n'"));
    press(Qt::Key_Return);
    ASSERT_TRUE(
        waitFor([&] { return paneScreen(layout, run.pane).find(" blue") != std::string::npos; }));

    // The Themes page lists them after "Default".
    run.app->delegate().openSettings();
    auto* settings = dynamic_cast<SettingsWindow*>(run.app->delegate().settingsWindow());
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    settings->select(SettingsPane::themes);
    auto* page = dynamic_cast<ThemesPane*>(settings->page());
    ASSERT_NE(page, nullptr);
    QComboBox* picker = page->themePicker();
    EXPECT_EQ(picker->count(), int(themes.size()) + 2);  // "Default", the divider
    EXPECT_EQ(picker->itemText(0), "Default");
    EXPECT_EQ(picker->itemText(2).toStdString(), themes.front().name);
    EXPECT_TRUE(page->noThemes()->isHidden());
    picker->showPopup();
    screenShot(QStringLiteral("themes-page-built-in"));
    picker->hidePopup();
    settings->close();

    // The palette's theme mode lists them under the app's own heading.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QImage before = shotOf(window, QStringLiteral("themes-1-before"));
    press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] {
        return root.commandPicker() &&
               QApplication::focusWidget() == root.commandPicker()->searchField();
    }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("theme"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return root.commandPicker()->themeMode(); }));
    EXPECT_EQ(root.commandPicker()->shown().size(), themes.size());
    EXPECT_TRUE(root.commandPicker()->noThemesText().isEmpty());
    shotOf(window, QStringLiteral("themes-2-palette-built-in"));

    // Choosing one restyles the panes.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("gruvbox light"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !root.commandPicker(); }));
    ASSERT_TRUE(waitFor([&] {
        return readFile(run.home.config()).find("theme = Gruvbox Light") != std::string::npos;
    })) << readFile(run.home.config());
    const QImage chosen = shotOf(window, QStringLiteral("themes-3-gruvbox-light"), 500);
    const QRect terminal = run.terminalArea();
    const QColor paper(0xFB, 0xF1, 0xC7);  // the theme's background
    EXPECT_LT(pixelsNear(before, terminal, paper), 100);
    EXPECT_GT(pixelsNear(chosen, terminal, paper, 12), terminal.width() * terminal.height() / 16);
}

// The depth of the window's X window, as xwininfo reports it.
int windowDepth(QWidget& window) {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"),
                   {QStringLiteral("-id"), QString::number(window.winId())});
    if (!xwininfo.waitForFinished(20000)) return -1;
    for (const QByteArray& line : xwininfo.readAllStandardOutput().split('\n'))
        if (line.trimmed().startsWith("Depth:")) return line.trimmed().mid(6).trimmed().toInt();
    return -1;
}

// Pixels of two shots of the same size that differ by more than `slack` in a channel.
int differingPixels(const QImage& a, const QImage& b, int slack = 2) {
    if (a.size() != b.size()) return a.width() * a.height();
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            differ +=
                std::abs(p.red() - q.red()) > slack || std::abs(p.green() - q.green()) > slack ||
                std::abs(p.blue() - q.blue()) > slack || std::abs(p.alpha() - q.alpha()) > slack;
        }
    return differ;
}

// What the window shows now, and again after the whole window was drawn
// anew: equal unless a drawing left pixels of what was there before.
std::pair<QImage, QImage> shownAndRedrawn(MainWindow& window, const QString& name) {
    const QImage shown = shotOf(window, name, 400);
    window.repaint();
    window.update();
    const QImage redrawn = shotOf(window, name + QStringLiteral("-redrawn"), 400);
    return {shown, redrawn};
}

TEST(AppLookEndToEnd, WindowOpacityTakesInTheRunningWindowAndLeavesNoOldPixels) {
    RunningApp run;
    ASSERT_TRUE(run.start());
    MainWindow& window = run.app->window();
    Workspace& ws = run.app->workspace();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("printf 'old pane text\\n'"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return paneScreen(window.root().layoutView(), run.pane).find("old pane text\n") !=
               std::string::npos;
    }));
    EXPECT_EQ(windowDepth(window), 24);
    // A caret that blinks would differ between two shots.
    ws.writeConfig("cursor-style-blink", "false");
    shotOf(window, QStringLiteral("opacity-1-opaque"));

    // The slider of the Interface page, moved and let go.
    run.app->delegate().openSettings();
    auto* settings = dynamic_cast<SettingsWindow*>(run.app->delegate().settingsWindow());
    ASSERT_NE(settings, nullptr);
    settings->select(SettingsPane::appearance);
    auto* opacity = settings->page()->findChild<ConfigSlider*>(QStringLiteral("window-opacity"));
    ASSERT_NE(opacity, nullptr);
    opacity->slider()->setSliderDown(true);
    opacity->slider()->setValue(opacity->slider()->maximum() - 4);  // 0.8
    opacity->slider()->setSliderDown(false);
    ASSERT_TRUE(waitFor([&] { return std::abs(ws.style().windowOpacity - 0.8) < 1e-9; }));
    settings->close();

    // The running window has an alpha channel now, without a restart.
    ASSERT_TRUE(waitFor([&] { return window.isVisible() && windowDepth(window) == 32; }))
        << windowDepth(window);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto [translucent, translucentAgain] =
        shownAndRedrawn(window, QStringLiteral("opacity-2-translucent"));
    EXPECT_LT(differingPixels(translucent, translucentAgain), 50);

    // Layout changes leave nothing of the old look behind: the sidebar
    // over the old top bar, the top bar back, the pane's text cleared.
    ws.setTabStripLayout(TabStripLayout::vertical);
    auto [vertical, verticalAgain] = shownAndRedrawn(window, QStringLiteral("opacity-3-vertical"));
    EXPECT_LT(differingPixels(vertical, verticalAgain), 50);
    ws.setTabStripLayout(TabStripLayout::horizontal);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("clear"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return paneScreen(window.root().layoutView(), run.pane).find("old pane text") ==
               std::string::npos;
    }));
    auto [horizontal, horizontalAgain] =
        shownAndRedrawn(window, QStringLiteral("opacity-4-horizontal-cleared"));
    EXPECT_LT(differingPixels(horizontal, horizontalAgain), 50);
    EXPECT_LT(differingPixels(translucent, horizontal), differingPixels(translucent, vertical));
}

TEST(AppLookEndToEnd, SettingsOpenedAgainListWhatIsThereNowAndPickersShowTheirHelp) {
    RunningApp run;
    ASSERT_TRUE(run.start());
    MainWindow& window = run.app->window();
    Workspace& ws = run.app->workspace();
    RootView& root = window.root();

    run.app->delegate().openSettings();
    auto* settings = dynamic_cast<SettingsWindow*>(run.app->delegate().settingsWindow());
    ASSERT_NE(settings, nullptr);
    settings->select(SettingsPane::themes);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::keyClick(settings, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !settings->isVisible(); }));

    // A theme of the person's own, added while the window was closed.
    fs::create_directories(run.home.dir.path() / ".config/ghostty/themes");
    std::ofstream(run.home.dir.path() / ".config/ghostty/themes/My Night")
        << "background = #101018\nforeground = #D0D0E0\n";
    run.app->delegate().openSettings();
    // Without a window manager, a picker's list opened in the moment before
    // the window has got the keyboard leaves the keyboard with the main
    // window for good (seen about once in ten runs under load); a person
    // sees the window come forward before clicking a list in it.
    ASSERT_TRUE(waitFor([&] { return settings->isActiveWindow(); }));
    auto* themes = dynamic_cast<ThemesPane*>(settings->page());
    ASSERT_NE(themes, nullptr);
    EXPECT_EQ(themes->themePicker()->itemText(2), "My Night");
    themes->themePicker()->showPopup();
    screenShot(QStringLiteral("settings-reopened-themes"));
    themes->themePicker()->hidePopup();

    // The Family picker: monospaced text fonts only.
    settings->select(SettingsPane::terminal);
    auto* terminal = settings->page()->findChild<QComboBox*>(QStringLiteral("Family"));
    ASSERT_NE(terminal, nullptr);
    EXPECT_GE(terminal->findText(QStringLiteral("DejaVu Sans Mono")), 1);
    EXPECT_LT(terminal->findText(QStringLiteral("Noto Color Emoji")), 0);
    EXPECT_LT(terminal->findText(QStringLiteral("PowerlineSymbols")), 0);
    terminal->showPopup();
    screenShot(QStringLiteral("settings-terminal-family"));
    terminal->hidePopup();
    // While a popup is up, or the window has not got the keyboard back from
    // it, the window's shortcuts are not looked at. Under load the keyboard
    // comes back later than QTest's five seconds: wait as long as any event.
    ASSERT_TRUE(waitFor([&] { return QApplication::activePopupWidget() == nullptr && settings->isActiveWindow(); }));
    QTest::keyClick(settings, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !settings->isVisible(); }));

    // A painted button's help where the pointer rests, and the New Session
    // row's shortcut while nothing is under the pointer.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ws.setSessionPickerOpen(true);
    ASSERT_TRUE(waitFor([&] { return root.sessionPicker() != nullptr; }));
    SessionPicker* picker = root.sessionPicker();
    QTest::mouseMove(picker, picker->rowRect(0).center().toPoint());
    const QRectF row = picker->rowRect(0);
    QTest::mouseMove(picker, QPoint(int(row.right() - 17), int(row.center().y())));
    ASSERT_TRUE(waitFor([&] { return QToolTip::isVisible(); }, 10000));
    EXPECT_EQ(QToolTip::text(),
              QStringLiteral("Delete %1 workspace").arg(QString::fromStdString(ws.name())));
    EXPECT_TRUE(picker->shortcutShown(int(picker->rows().newSessionRow())));
    shotOf(window, QStringLiteral("picker-delete-help"), 100);
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
