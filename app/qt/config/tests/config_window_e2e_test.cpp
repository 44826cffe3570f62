// The configuration file in a real window (run under xvfb-run) against the
// real daemon in a temporary home: a theme per appearance from theme files
// and a wider pane gap, seen in both appearances and by a second client of
// the daemon; a missing theme; a file that is not UTF-8; and private-use
// icons drawn from the symbol fonts. Each step saves a screenshot next to
// the test for a person to look at.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include <fstream>

#include <gtest/gtest.h>

#include "app/core/shell/keyboard_commands.h"
#include "app/core/config/theme.h"
#include "app/qt/shell/command_menus.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/pane_screen.h"
#include "app/tests/daemon_process.h"
#include "tools/screen_text.h"

namespace app {
namespace {

using qt_test::paneScreen;
using qt_test::terminalOf;
using qt_test::waitFor;
namespace fs = std::filesystem;

void screenshot(MainWindow& window, const char* name) {
    QCoreApplication::processEvents();
    QTest::qWait(200);
    const QString dir = QString::fromUtf8(ORVANE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
}

struct Home {
    e2e::TempDir dir;
    QByteArray oldHome = qgetenv("HOME");
    QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    Home() {
        qputenv("HOME", QByteArray::fromStdString(dir.path().string()));
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~Home() {
        qputenv("HOME", oldHome);
        if (!oldXdg.isEmpty()) qputenv("XDG_CONFIG_HOME", oldXdg);
    }
    fs::path socket() const { return dir.path() / ".orvane/daemon.sock"; }
    fs::path config() const { return dir.path() / ".config/config.orvane"; }
    // Saved as an editor saves it, with a modification time the app has
    // not seen yet.
    void save(const std::string& text) const {
        static int step = 0;
        fs::create_directories(config().parent_path());
        std::ofstream(config(), std::ios::binary) << text;
        fs::last_write_time(config(), fs::file_time_type::clock::now() + std::chrono::seconds(++step));
    }
};

// The appearance the daemon keeps, asked by another client.
std::optional<MacAppearance> daemonAppearance(DaemonClient& observer) {
    auto reply = qt_test::callDaemon(observer, {{"type", "ui.appearance"}});
    EXPECT_TRUE(reply.ok()) << reply.message();
    return reply.ok() ? reply->appearance : std::nullopt;
}

TEST(ConfigWindowEndToEnd, ThemesPerAppearancePaneGapBadFilesAndSymbolFonts) {
    Home home;
    fs::create_directories(home.dir.path() / ".config/ghostty/themes");
    for (const char* theme : {"Paper", "Deep Sea"})
        fs::copy_file(fs::path(ORVANE_THEME_FIXTURES) / theme, home.dir.path() / ".config/ghostty/themes" / theme);
    home.save("# Fixture themes, one per appearance.\ntheme = light:Paper,dark:Deep Sea\npane-gap = 24\n");

    e2e::DaemonProcess daemon(home.dir.path(), home.socket());
    ASSERT_TRUE(daemon.waitAccepting());
    DaemonClient client(home.socket().string(), e2e::daemonExe());
    DaemonClient observer(home.socket().string(), e2e::daemonExe());
    observer.start();
    ASSERT_TRUE(waitFor([&] { return observer.core().live(); }));
    OrvaneApp app(client, home.dir.path().string());
    MainWindow& window = app.window();
    Workspace& ws = app.workspace();
    window.resize(1000, 620);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }));
    runCommand(*Command::forAction(CommandAction::splitRight), ws);
    ASSERT_TRUE(waitFor([&] { return ws.tab().layout.panes().size() == 2; }));
    const std::string left = ws.tab().layout.panes()[0];
    SplitLayoutView& layout = window.root().layoutView();
    ASSERT_TRUE(waitFor([&] { return terminalOf(layout, left) != nullptr; }));

    // The light appearance: Paper's colours, panes 24 points apart.
    EXPECT_EQ(ws.style().paneGap, 24);
    ws.setAppearance(AppearanceMode::light);
    ASSERT_FALSE(app.terminals().isDark());
    ASSERT_TRUE(Theme::state().imported);
    EXPECT_EQ(Theme::state().imported->background, 0xF4ECD8u);
    EXPECT_EQ(ws.workspaceBackground(), 0xF4ECD8u);
    ASSERT_TRUE(waitFor([&] {
        auto a = daemonAppearance(observer);
        return a && a->mode == "light" && a->light.background == 0xF4ECD8u && a->dark.background == 0x0C2A33u;
    }));
    QTest::qWait(500);  // the new pane's entrance
    screenshot(window, "config-1-light-paper");

    // The dark appearance: Deep Sea's, and the second client sees it too.
    ws.setAppearance(AppearanceMode::dark);
    ASSERT_TRUE(app.terminals().isDark());
    EXPECT_EQ(Theme::state().imported->background, 0x0C2A33u);
    ASSERT_TRUE(waitFor([&] {
        auto a = daemonAppearance(observer);
        return a && a->mode == "dark" && a->dark.background == 0x0C2A33u && a->dark.foreground == 0xCFE8E4u;
    }));
    screenshot(window, "config-2-dark-deep-sea");

    // A Powerline arrow and an icon in the pane, from the symbol fonts.
    PaneTerminalView* terminal = terminalOf(layout, left);
    ASSERT_TRUE(terminal->glyphFallbackProvider()) << "the symbol fonts of scripts/install-deps";
    ws.focus(left);
    terminal->setFocus();
    std::ofstream(home.dir.path() / "symbols.txt", std::ios::binary)
        << "\x1b[44;37m \ue0a0 main \x1b[34;40m\ue0b0\x1b[0m  icons: \uf015 \uf07b \uf09b \uf121\r\n";
    // Typed once the shell has drawn its prompt, not while its line editor starts.
    ASSERT_TRUE(waitFor([&] { return paneScreen(layout, left).find_first_not_of(" \n") != std::string::npos; }));
    QTest::keyClicks(terminal, QStringLiteral("clear; cat ~/symbols.txt"));
    QTest::keyClick(terminal, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return paneScreen(layout, left).find("\ue0b0") != std::string::npos; }))
        << paneScreen(layout, left);
    screenshot(window, "config-3-symbol-fonts");
    // The first lines of the pane, enlarged, for a closer look at the icons.
    const QPixmap lines = terminal->grab(QRect(0, 0, terminal->width(), 48));
    ASSERT_TRUE(lines.scaled(lines.size() * 3, Qt::KeepAspectRatio, Qt::FastTransformation)
                    .save(QString::fromUtf8(ORVANE_SCREENSHOT_DIR) + QStringLiteral("/config-3b-symbol-fonts-zoomed.png")));

    // Lines the file cannot use are listed together, the bar showing one
    // line of them and its tooltip every one.
    home.save("theme = Nord Wrong\ncursor-style = beam\nunfocused-pane-opacity = 1.5\nsidebar-position = rigth\n"
              "fontsize = 12\npane-gap = 20\n");
    ASSERT_TRUE(waitFor([&] { return ws.style().paneGap == 20; }, 15000));
    ASSERT_TRUE(ws.commandError());
    EXPECT_EQ(ws.commandError()->rfind("config.orvane: 5 unusable lines\nline 1: Theme not found: Nord Wrong\nline 2: ", 0), 0u)
        << *ws.commandError();
    screenshot(window, "config-4a-unusable-lines");
    QLabel* shown = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->isVisible() && label->toolTip().contains(QStringLiteral("unusable lines"))) shown = label;
    ASSERT_NE(shown, nullptr);
    QToolTip::showText(shown->mapToGlobal(QPoint(0, shown->height())), shown->toolTip(), shown);
    QTest::qWait(300);
    const QPixmap screen = window.screen()->grabWindow(0);
    ASSERT_TRUE(screen.save(QString::fromUtf8(ORVANE_SCREENSHOT_DIR) + QStringLiteral("/config-4b-unusable-lines-tooltip.png")));
    QToolTip::hideText();

    // A theme no file answers is named; the other appearance still applies.
    home.save("theme = light:Paper,dark:Nowhere\npane-gap = 24\n");
    ASSERT_TRUE(waitFor([&] { return ws.commandError() == std::optional<std::string>("config.orvane: line 1: Theme not found: Nowhere"); }, 15000))
        << ws.commandError().value_or("(no error)");
    EXPECT_FALSE(Theme::state().imported);  // dark, and the dark theme is missing
    screenshot(window, "config-4-theme-not-found");

    // A file that is not UTF-8: one error, the previous look kept.
    home.save("theme = light:Paper,dark:Deep Sea\npane-gap = 4\nfont-family = Caf\xe9\n");
    ASSERT_TRUE(waitFor([&] { return ws.commandError() != std::optional<std::string>("config.orvane: line 1: Theme not found: Nowhere"); }, 15000));
    EXPECT_EQ(ws.commandError(), "Could not read Ghostty config: " + home.config().string());
    EXPECT_EQ(ws.style().paneGap, 24);
    EXPECT_EQ(ws.themeName(), "light:Paper,dark:Nowhere");
    screenshot(window, "config-5-not-utf8");
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
