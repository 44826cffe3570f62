// The pickers in a real window (run under xvfb-run) against the real daemon
// in a temporary home, driven by key events as a person types them: the
// session picker, the command palette with its theme mode, an editor sheet
// and "Go to Directory" with Tab completion, in light and dark. Each step
// leaves a screenshot for a person to look at.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/core/finding/go_directory.h"
#include "app/core/shell/keyboard_commands.h"
#include "app/qt/shell/command_menus.h"
#include "app/qt/finding/command_picker.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/finding/directory_completion_popup.h"
#include "app/qt/finding/editor_sheet.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/finding/session_picker.h"
#include "app/qt/shell/shortcut_text.h"
#include "app/qt/panes/split_layout_view.h"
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

// Pending events are handled and then the loop runs for settleMs, so that repaints reach the
// display before the grab. The pixels are read from the screen by window id rather than rendered
// from the widget tree, so the image holds what the window system really shows. The returned image
// lets a step compare two looks with changedPixels; a failed grab or save is recorded as a failure
// but does not stop the test.
QImage screenshot(MainWindow& window, const std::string& name, int settleMs = 150) {
    QCoreApplication::processEvents();
    QTest::qWait(settleMs);
    const QString dir = QString::fromUtf8(ORVANE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/pickers-") + QString::fromStdString(name) +
                          QStringLiteral(".png")));
    return shot.toImage();
}

// Points HOME at a temporary directory for as long as it lives. The old values are member
// initialisers, so they are read before the constructor body overwrites the environment. It has to
// be built before the daemon and the app, and being the first local of the test it is also
// destroyed last, after both of them.
struct Home {
    e2e::TempDir dir;
    QByteArray oldHome = qgetenv("HOME");
    QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    Home() {
        qputenv("HOME", QByteArray::fromStdString(dir.path().string()));
        // With this set, configuration could be looked up outside the temporary home; unset, it
        // falls back to .config under HOME, where config() points.
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~Home() {
        qputenv("HOME", oldHome);
        // qgetenv returns an empty array for an unset variable as well as an empty one, so in both
        // cases the variable simply stays unset.
        if (!oldXdg.isEmpty()) qputenv("XDG_CONFIG_HOME", oldXdg);
    }
    fs::path socket() const { return dir.path() / ".orvane/daemon.sock"; }
    fs::path config() const { return dir.path() / ".config/config.orvane"; }
};

// A file that does not exist yet reads as an empty string, which lets a wait poll it before the
// first write.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pixels that differ between two shots of the same size.
int changedPixels(const QImage& a, const QImage& b, const QRect& area) {
    int changed = 0;
    // Steps of two in both directions look at about a quarter of the pixels, so the limits used by
    // the test count samples: 1000 samples stand for roughly 4000 pixels. QRect's bottom() and
    // right() are the last row and column inside the area, hence the inclusive bounds.
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            if (a.pixel(x, y) != b.pixel(x, y)) ++changed;
    return changed;
}

// To the focused widget, else to the window, as the window system delivers keys.
void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Looked up anew for each key, because one key often moves the focus that the next one needs.
    // This is why the test waits for a certain focus widget before it types.
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key(key), mods);
}

// Both rounds share one daemon, one window and one home, so each has to end as it began: the
// "default" session current, a single pane, the terminal focused and the shell in the home
// directory. What a round leaves behind, such as its new workspace, the new name of the first one
// and the chosen theme, is carried into the next.
TEST(PickersWindowEndToEnd, PickerPaletteThemeModeSheetsAndDirectoryCompletion) {
    Home home;
    // The themes are in place before the daemon and the app start. Their file names are the names
    // the theme steps later search for and expect in the configuration.
    fs::create_directories(home.dir.path() / ".config/ghostty/themes");
    for (const char* theme : {"Paper", "Deep Sea"})
        fs::copy_file(fs::path(ORVANE_THEME_FIXTURES) / theme,
                      home.dir.path() / ".config/ghostty/themes" / theme);
    // Two folders under one parent give the completion step its counts: "proj" leaves one
    // candidate, and "~/projects/" then offers two.
    fs::create_directories(home.dir.path() / "projects/orbit");
    fs::create_directories(home.dir.path() / "projects/other");

    // The daemon must accept connections before either client is made for its socket.
    e2e::DaemonProcess daemon(home.dir.path(), home.socket());
    ASSERT_TRUE(daemon.waitAccepting());
    DaemonClient client(home.socket().string(), e2e::daemonExe());
    // A second connection that the app does not use. Snapshots asked through it show what the
    // daemon holds, not merely what the app's own workspace state believes.
    DaemonClient observer(home.socket().string(), e2e::daemonExe());
    observer.start();
    ASSERT_TRUE(waitFor([&] { return observer.core().live(); }));
    OrvaneApp app(client, home.dir.path().string());
    MainWindow& window = app.window();
    Workspace& ws = app.workspace();
    RootView& root = window.root();
    window.resize(1100, 700);
    window.show();
    window.activateWindow();
    // Without an active window Qt reports no focus widget, and all typing below goes to the focus
    // widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }));
    // The id of the first pane is kept for the whole test; later steps split beside it and come
    // back to it.
    const std::string pane = ws.tab().focus;
    SplitLayoutView& layout = root.layoutView();
    ASSERT_TRUE(waitFor([&] {
        return terminalOf(layout, pane) && QApplication::focusWidget() == terminalOf(layout, pane);
    }));
    // An unknown foreground process counts as an empty name, so the wait goes on until a shell is
    // reported.
    ASSERT_TRUE(waitFor([&] { return isKnownShell(ws.foregroundProcess(pane).value_or("")); }));
    // Keys typed before the shell has drawn its prompt race its line editor's
    // start-up (as in the app window test): under load this one never printed.
    ASSERT_TRUE(waitFor([&] { return paneScreen(layout, pane).find_first_not_of(" \n") != std::string::npos; }));
    // Something on the terminal for the theme to colour.
    QTest::keyClicks(QApplication::focusWidget(),
                     QStringLiteral("printf '\\033[41m red \\033[42m green \\033[0m\\n'"));
    press(Qt::Key_Return);
    ASSERT_TRUE(
        waitFor([&] { return paneScreen(layout, pane).find(" green") != std::string::npos; }))
        << paneScreen(layout, pane);

    for (const bool dark : {false, true}) {
        const std::string look = dark ? "dark" : "light";
        ws.setAppearance(dark ? AppearanceMode::dark : AppearanceMode::light);
        // The dark round starts from a theme per appearance, so that its
        // shots show dark colours.
        if (dark) ws.writeConfig("theme", "light:Paper,dark:Deep Sea");
        QTest::qWait(200);

        // The session picker: a new workspace named by an unmatched query.
        const std::string label = dark ? "Night Shift" : "Day Shift";
        press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitFor([&] {
            return root.sessionPicker() &&
                   QApplication::focusWidget() == root.sessionPicker()->searchField();
        }));
        screenshot(window, look + "-1-picker");
        QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(label));
        // With no session matching, row 0 is the one that creates a workspace from the query, so
        // Return creates it instead of switching.
        ASSERT_EQ(root.sessionPicker()->selection(), 0);
        ASSERT_TRUE(root.sessionPicker()->rows().sessions.empty());
        press(Qt::Key_Return);
        ASSERT_TRUE(
            waitFor([&] { return ws.currentSession() && ws.currentSession()->label == label; }));
        EXPECT_FALSE(ws.sessionPickerOpen());
        const std::string created = ws.sessionID();

        // Back by part of the first workspace's label: that one is current
        // again, in the daemon's own snapshot too.
        const std::string firstLabel = [&] {
            // Found by id because the label changes between rounds: the light round renames this
            // workspace to "Main light", so the dark round types "Mai".
            for (const SessionSnapshot* s : ws.sessions())
                if (s->sessionID == "default") return s->label;
            return std::string();
        }();
        ASSERT_FALSE(firstLabel.empty());
        press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitFor([&] {
            return root.sessionPicker() &&
                   QApplication::focusWidget() == root.sessionPicker()->searchField();
        }));
        QTest::keyClicks(QApplication::focusWidget(),
                         QString::fromStdString(firstLabel.substr(0, 3)));
        screenshot(window, look + "-2-picker-filtered");
        press(Qt::Key_Return);
        ASSERT_TRUE(
            waitFor([&] { return ws.sessionID() == "default" && !ws.sessionPickerOpen(); }));
        auto snap = qt_test::callDaemon(observer, {{"type", "events.snapshot"}});
        ASSERT_TRUE(snap.ok());
        // The count check comes first because at() below throws on a missing id.
        ASSERT_TRUE(snap->snapshot && snap->snapshot->sessions.count(created));
        EXPECT_EQ(snap->snapshot->sessions.at(created).label, label);

        // Ctrl+Shift+2 while the picker is open selects the second
        // workspace of the picker's order instead of a tab.
        press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitFor([&] { return root.sessionPicker() != nullptr; }));
        // Index 1 exists, since the "default" session and the one just created make at least two.
        // The order is read before the key is pressed, so the expectation does not depend on the
        // switch.
        const std::string second = ws.orderedSessions().at(1)->sessionID;
        press(Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitFor([&] { return ws.sessionID() == second; }));
        // Escape is sent only to a picker that is still open; otherwise it would be typed into the
        // terminal.
        if (root.sessionPicker()) press(Qt::Key_Escape);
        ws.selectSession("default");
        // The terminal must have the focus again before the next chord is sent.
        ASSERT_TRUE(waitFor([&] {
            return ws.sessionID() == "default" && !root.sessionPicker() &&
                   terminalOf(layout, pane) &&
                   QApplication::focusWidget() == terminalOf(layout, pane);
        }));

        // The palette: every shortcut is the chord of the command table.
        press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitFor([&] {
            return root.commandPicker() &&
                   QApplication::focusWidget() == root.commandPicker()->searchField();
        }));
        screenshot(window, look + "-3-palette");
        std::set<QString> chords;
        for (const Command& c : Command::all())
            chords.insert(chordText(c.chord));
        for (const PaletteEntry& e : root.commandPicker()->shown()) {
            if (e.shortcut && *e.shortcut != "\u203A" && *e.shortcut != "Current") {
                EXPECT_TRUE(chords.count(QString::fromStdString(*e.shortcut)))
                    << e.id << " " << *e.shortcut;
            }
        }
        // Gives an empty string both for an entry that is not shown and for one without a
        // shortcut.
        const auto shortcutOf = [&](const std::string& id) {
            for (const PaletteEntry& e : root.commandPicker()->shown())
                if (e.id == id) return e.shortcut.value_or("");
            return std::string();
        };
        EXPECT_EQ(shortcutOf("Split Pane Right"),
                  shortcutText(CommandAction::splitRight).toStdString());
        EXPECT_EQ(shortcutOf("Settings\u2026"),
                  shortcutText(CommandAction::settings).toStdString());

        // "split" and Return: a split in the daemon's layout.
        const std::size_t panesBefore = ws.tab().layout.panes().size();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("split"));
        // Return runs the highlighted entry, so the split has to head the filtered list.
        ASSERT_EQ(root.commandPicker()->shown().front().id, "Split Pane Right");
        screenshot(window, look + "-4-palette-filtered");
        press(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return ws.tab().layout.panes().size() == panesBefore + 1; }));
        {
            auto after = qt_test::callDaemon(observer, {{"type", "events.snapshot"}});
            ASSERT_TRUE(after.ok() && after->snapshot);
            const SessionSnapshot& s = after->snapshot->sessions.at("default");
            bool found = false;
            for (const WindowSnapshot& w : s.windows) {
                // The daemon's window is matched by the tab's id. found stays false if that window
                // is absent as well as if its pane count is wrong; from one pane it must now have
                // two.
                if (w.windowID == ws.tab().id) found = w.layout.panes().size() == panesBefore + 1;
            }
            EXPECT_TRUE(found);
        }
        // One pane again for the next round.
        ws.close(ws.tab().layout.panes().back());
        ASSERT_TRUE(waitFor([&] {
            return ws.tab().layout.panes().size() == panesBefore && terminalOf(layout, pane);
        }));
        ws.focus(pane);
        ASSERT_TRUE(
            waitFor([&] { return QApplication::focusWidget() == terminalOf(layout, pane); }));
        QTest::qWait(300);

        // Theme mode: the arrows preview themes on the terminals, Escape
        // puts the configured look back.
        const QImage before = screenshot(window, look + "-5-before-theme", 300);
        press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitFor([&] {
            return root.commandPicker() &&
                   QApplication::focusWidget() == root.commandPicker()->searchField();
        }));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("theme"));
        press(Qt::Key_Return);
        // The same picker switches to themes in place. Two entries are needed, as the next step
        // moves from one to another.
        ASSERT_TRUE(waitFor([&] {
            return root.commandPicker()->themeMode() && root.commandPicker()->shown().size() >= 2;
        }));
        // The shots cover the whole window, so the terminal's rectangle is mapped to window
        // coordinates to keep the rest out of the comparison.
        const QRect terminalArea(terminalOf(layout, pane)->mapTo(&window, QPoint(0, 0)),
                                 terminalOf(layout, pane)->size());
        const QImage first = screenshot(window, look + "-6-theme-first", 300);
        // The configured theme is highlighted first; step to another one.
        const bool last =
            root.commandPicker()->selection() + 1 == int(root.commandPicker()->shown().size());
        press(last ? Qt::Key_Up : Qt::Key_Down);
        const QImage next = screenshot(window, look + "-7-theme-next", 300);
        EXPECT_GT(changedPixels(first, next, terminalArea), 1000);
        press(Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !root.commandPicker(); }));
        const QImage restored = screenshot(window, look + "-8-theme-restored", 400);
        // A few differing samples are tolerated; a theme still applied would change far more, as
        // the check above shows.
        EXPECT_LT(changedPixels(before, restored, terminalArea), 50);

        // Return writes the theme into the configuration file.
        press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitFor([&] {
            return root.commandPicker() &&
                   QApplication::focusWidget() == root.commandPicker()->searchField();
        }));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("theme"));
        press(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return root.commandPicker()->themeMode(); }));
        QTest::keyClicks(QApplication::focusWidget(),
                         dark ? QStringLiteral("deep") : QStringLiteral("paper"));
        press(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !root.commandPicker(); }));
        const std::string chosen = dark ? "Deep Sea" : "Paper";
        // The dark round starts from "light:Paper,dark:Deep Sea", which does not contain "theme =
        // Deep Sea", so only the newly written choice ends this wait.
        ASSERT_TRUE(waitFor([&] {
            return readFile(home.config()).find("theme = " + chosen) != std::string::npos;
        })) << readFile(home.config());
        EXPECT_EQ(ws.themeName(), chosen);
        screenshot(window, look + "-9-theme-chosen", 300);
        ASSERT_TRUE(
            waitFor([&] { return QApplication::focusWidget() == terminalOf(layout, pane); }));

        // An editor sheet: rename the workspace.
        press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        // root.editorSheet() holds the directory popup as well as editor sheets, so the cast also
        // tells which kind is open; it gives null when none is.
        ASSERT_TRUE(waitFor([&] {
            auto* sheet = qobject_cast<EditorSheet*>(root.editorSheet());
            return sheet && QApplication::focusWidget() == sheet->labelField();
        }));
        auto* sheet = qobject_cast<EditorSheet*>(root.editorSheet());
        EXPECT_EQ(sheet->labelField()->text().toStdString(), ws.name());
        // Selecting the old name makes the typed text replace it rather than add to it.
        sheet->labelField()->selectAll();
        QTest::keyClicks(QApplication::focusWidget(),
                         QString::fromStdString("  Main " + look + "  "));
        screenshot(window, look + "-10-rename-sheet");
        press(Qt::Key_Return);
        // The spaces typed around the name must be gone: "  Main light  " becomes "Main light".
        ASSERT_TRUE(waitFor([&] { return ws.name() == "Main " + look && !root.editorSheet(); }));
        ASSERT_TRUE(
            waitFor([&] { return QApplication::focusWidget() == terminalOf(layout, pane); }));

        // Go to Directory at the caret: Tab completes a folder, Return cds.
        runCommand(*Command::forAction(CommandAction::goToDirectory), ws);
        ASSERT_TRUE(waitFor([&] {
            auto* popup = qobject_cast<DirectoryPopup*>(root.editorSheet());
            return popup && QApplication::focusWidget() == popup->field() &&
                   !popup->candidates().empty();
        }));
        auto* popup = qobject_cast<DirectoryPopup*>(root.editorSheet());
        EXPECT_EQ(popup->field()->text(), "~/");
        screenshot(window, look + "-11-directory");
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("proj"));
        // The list follows the field with a delay, so Tab waits until "projects" is the single
        // candidate.
        ASSERT_TRUE(waitFor([&] { return popup->candidates().size() == 1; }));
        press(Qt::Key_Tab);
        EXPECT_EQ(popup->field()->text(), "~/projects/");
        // Tab completes inside the field and must not move the focus on, as it does by default in
        // Qt.
        EXPECT_EQ(QApplication::focusWidget(), popup->field());
        ASSERT_TRUE(waitFor([&] { return popup->candidates().size() == 2; }));
        press(Qt::Key_Down);
        // Down highlights the first candidate, which has to be "orbit" for the directory expected
        // below.
        ASSERT_EQ(popup->selection(), std::optional<int>(0));
        screenshot(window, look + "-12-directory-completed");
        press(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !root.editorSheet(); }));
        ASSERT_TRUE(
            waitFor([&] { return QApplication::focusWidget() == terminalOf(layout, pane); }));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pwd"));
        press(Qt::Key_Return);
        const std::string target = (home.dir.path() / "projects/orbit").string();
        // The line breaks on both sides demand the path on a line of its own, as pwd prints it, so
        // a prompt that merely contains the path does not count.
        ASSERT_TRUE(waitFor([&] {
            return paneScreen(layout, pane).find("\n" + target + "\n") != std::string::npos;
        })) << paneScreen(layout, pane);
        // Back home for the next round.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cd"));
        // A bare cd returns to HOME, so the next round's popup can start from "~/" again.
        press(Qt::Key_Return);
    }
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it is built before the tests run and outlives them all. It
    // also takes the arguments meant for Qt out of argc and argv before GoogleTest reads the rest.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
