// Every text of the window against what it is drawn on, read from the
// window's own pixels: with no theme and with each built-in theme, on a light
// and on a dark desktop, with the tabs in the sidebar and in the top bar, a
// file preview open, and with the command palette open. One window per
// desktop walks the themes, as a user switching themes would.
//
// The floor is a contrast of 3:1, the accessibility guidelines' minimum for
// large text and for what a person must make out of a control. Small body
// text asks 4.5:1 there; the chrome's own secondary ink is designed below
// that (the light palette's soft ink on its background is about 4:1), and
// what is measured is the strongest pixel of small antialiased glyphs, so
// 3:1 is where text stops being readable here, not where it stops being
// ideal. The faults this catches measured from 1.3:1 to 2.9:1.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/config/colour_contrast.h"
#include "app/core/tests/config_files.h"
#include "app/qt/agents/agent_rows_view.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/finding/command_picker.h"
#include "app/qt/finding/editor_sheet.h"
#include "app/qt/panes/pane_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/preview/preview_panel_factory.h"
#include "app/qt/preview/web/file_preview_pane.h"
#include "app/qt/preview/web/web_engine_check.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/workspace_fixture.h"
#include "app/qt/widgets/bar_controls.h"
#include "app/qt/widgets/elided_label.h"
#include "app/qt/widgets/spinner.h"

namespace app {
namespace {

using namespace workspace_fixture;
namespace fs = std::filesystem;

constexpr double kContrastFloor = 3.0;
// A symbol button's thin glyph (the light weight of a pane header's) has no
// pixel of its full colour, so it reads below its ink's contrast (the "eye
// slashed" glyph in a soft ink of 3.5:1 measures 2.49:1); a glyph in the
// wrong ink reads far below this still (1.5:1).
constexpr double kSymbolFloor = 2.4;

struct ContrastServices : FakeServices {
    config_test::TempFolder home;
    std::optional<fs::path> configFolder() override { return home.path() / "cfg"; }
    GhosttyConfigLoader ghosttyLoader() override {
        GhosttyConfigLoader loader;
        loader.home = home.path();
        loader.xdg = home.path() / "cfg";
        loader.orvaneThemes = fs::path(ORVANE_BUNDLED_THEMES);
        return loader;
    }
};

DaemonClient& contrastDaemonClient() {
    static DaemonClient client("/nonexistent/orvane-test.sock", "/nonexistent/orvane-daemon");
    return client;
}

EventSnapshot busyContrastWindow();

// A text file beside the panes, committed unchanged, long enough to scroll.
std::optional<FilePreview> contrastPreview(const std::string& link, const std::optional<std::string>&) {
    FilePreview preview;
    preview.path = link;
    std::string text;
    for (int i = 1; i <= 80; ++i) text += "line " + std::to_string(i) + " of the release notes\n";
    preview.kind = FilePreview::Text{text};
    preview.git = GitStatus{"Unchanged", 0, 0};
    return preview;
}

struct ContrastWindow {
    FakeDaemonLink daemon;
    ContrastServices services;
    DaemonClientCore::Hooks hooks;
    TerminalStore terminals{daemon,
                            [](const std::string&) { return std::make_shared<RecordingPane>(); }};
    std::unique_ptr<Workspace> store;
    PaneTerminalHosting hosting;
    std::unique_ptr<MainWindow> window;
    RootView* root = nullptr;

    explicit ContrastWindow(bool darkDesktop) {
        services.previewLoader = contrastPreview;
        store = std::make_unique<Workspace>(
            daemon, hooks, [] {}, terminals, services, "/home/ada", nullptr);
        if (!daemon.requests.empty() &&
            daemon.requests.front().body.at("type") == JSONValue("hosts.list")) {
            Msg none;
            none.type = "hosts.list";
            none.hosts = std::vector<RemoteHost>{};
            daemon.answer(none);
        }
        window = std::make_unique<MainWindow>(*store, contrastDaemonClient(), hosting);
        window->resize(1200, 760);
        window->show();
        root = &window->root();
        // What the application does when the desktop's appearance changes.
        terminals.setDark(darkDesktop);
        store->syncTerminalAppearance();
        store->apply(busyContrastWindow());
        store->openPreview("/home/ada/proj/NOTES.txt", "p1");
    }
};

ProgramStatus contrastRecord(const char* state, std::optional<std::string> title,
                             std::optional<int> progress = std::nullopt) {
    ProgramStatus r;
    r.state = state;
    r.title = std::move(title);
    r.progress = progress;
    return r;
}

// A workspace with a split tab (a focused shell, an unfocused editor and an
// exited pane), a tab of three agents reporting work, a tab with sub-agents
// (working, blocked, done) in another tab, a hidden pane, and a second
// workspace.
EventSnapshot busyContrastWindow() {
    SessionSnapshot d = session("default", "Main", {});
    const auto window = [](const char* id, const char* label, Layout layout, const char* focus) {
        WindowSnapshot w;
        w.windowID = id;
        w.label = label;
        w.layout = std::move(layout);
        w.selectedBlock = focus;
        return w;
    };
    d.windows = {window("w1", "Work",
                        Layout::split(Axis::horizontal, 0.5, Layout::pane("p1"),
                                      Layout::split(Axis::vertical, 0.5, Layout::pane("p2"),
                                                    Layout::pane("p3"))),
                        "p1"),
                 window("w2", "Agents", Layout::pane("q1"), "q1"),
                 window("w3", "Lead", Layout::pane("k"), "k"),
                 window("w4", "Sub",
                        Layout::split(Axis::horizontal, 0.5, Layout::pane("k2"),
                                      Layout::split(Axis::vertical, 0.5, Layout::pane("k3"),
                                                    Layout::pane("k4"))),
                        "k2")};
    d.activeWindow = "w1";
    for (const char* b : {"p1", "p2", "p3", "q1", "k", "k2", "k3", "k4", "h"})
        d.blocks[b] = block(b);
    d.blocks["p1"].title = "zsh";
    d.blocks["p1"].pwd = "/home/ada/proj";
    d.blocks["p2"].title = "vim notes.md";
    d.blocks["p2"].pwd = "/home/ada/src/orvane";
    d.blocks["p3"] = block("p3", false);
    d.blocks["p3"].exitCode = 0;
    d.blocks["q1"].pwd = "/home/ada/proj";
    d.blocks["q1"].statuses.records["a1"] = contrastRecord("working", "Task 1: parser", 44);
    d.blocks["q1"].statuses.records["a2"] = contrastRecord("blocked", "Task 2: tests");
    d.blocks["q1"].statuses.records["a3"] = contrastRecord("done", "Task 3: docs");
    d.blocks["k2"].parent = "k";
    d.blocks["k2"].statuses.records[""] = contrastRecord("working", std::nullopt);
    d.blocks["k2"].statuses.shown = "";
    // Its other agents wait for the user and are done: every state word.
    const std::pair<const char*, const char*> others[] = {{"k3", "blocked"}, {"k4", "done"}};
    for (const auto& [pane, state] : others) {
        d.blocks[pane].parent = "k";
        d.blocks[pane].statuses.records[""] = contrastRecord(state, std::nullopt);
        d.blocks[pane].statuses.shown = "";
    }
    d.hidden = std::vector<std::string>{"h"};
    return snapshot("i1", 1, {d, session("o", "Other", {"ow"})});
}

Rgba rgbaOf(QRgb c) {
    return Rgba{qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0, 1};
}

// What the widget shows, one 32-bit pixel a colour.
QImage shotOf(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

struct ContrastReading {
    double contrast = 21;
    QRgb text = 0, ground = 0;
};

// The ground is the commonest colour of the text's rectangle; the text's
// colour is the pixel that stands out most from it.
ContrastReading readContrast(const QImage& shot, const QRect& r) {
    std::unordered_map<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) ++counts[line[x] | 0xff000000u];
    }
    ContrastReading out;
    if (counts.empty()) return out;
    int most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            most = n;
            out.ground = colour;
        }
    out.contrast = 1;
    out.text = out.ground;
    for (const auto& [colour, n] : counts) {
        const double c = contrastRatio(rgbaOf(colour), rgbaOf(out.ground));
        if (c > out.contrast) {
            out.contrast = c;
            out.text = colour;
        }
    }
    return out;
}

// How many pixels of the rectangle stand out from its ground at all.
int inkedPixels(const QImage& shot, const QRect& r, QRgb ground) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (contrastRatio(rgbaOf(shot.pixel(x, y)), rgbaOf(ground)) > 1.5) ++n;
    return n;
}

// Symbols drawn as text (a status glyph, the orchestrator mark) keep their
// fixed colours; only words and numbers are text to read.
bool hasWords(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// A header of a pane without the focus is dimmed on purpose, to show where
// the keyboard is; it is read by focusing the pane.
bool inUnfocusedPane(QWidget* w, const Workspace& ws) {
    for (QWidget* up = w; up; up = up->parentWidget())
        if (auto* pane = qobject_cast<PaneView*>(up)) return pane->id() != ws.tab().focus;
    return false;
}

// The widgets that draw text, with what they say.
std::vector<std::pair<QWidget*, QString>> textWidgets(QWidget& root, const Workspace& ws) {
    std::vector<std::pair<QWidget*, QString>> out;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root) || w->width() < 2 || w->height() < 2) continue;
        if (inUnfocusedPane(w, ws)) continue;
        QString said;
        if (auto* label = qobject_cast<QLabel*>(w))
            said = label->text();
        else if (auto* elided = qobject_cast<ElidedLabel*>(w))
            said = elided->shownText();
        else if (auto* row = qobject_cast<AgentRow*>(w))
            said = QString::fromStdString(row->label());
        else if (auto* text = qobject_cast<QPlainTextEdit*>(w))
            said = text->toPlainText().left(40);
        else if (w->objectName() == QLatin1String("tabTitle"))
            said = w->toolTip();
        // A symbol button is made out like text: its glyph, unless it is
        // hidden on purpose (a tab's close button until the pointer is over it).
        else if (auto* button = qobject_cast<SymbolButton*>(w)) {
            if (button->colour().alpha() > 0) out.emplace_back(w, button->toolTip());
            continue;
        }
        // So is a spinner: its arc says that something is at work.
        else if (qobject_cast<Spinner*>(w)) {
            out.emplace_back(w, QStringLiteral("working spinner"));
            continue;
        }
        if (!hasWords(said)) continue;
        out.emplace_back(w, said);
    }
    return out;
}

QPalette desktopPaletteOf(bool dark) {
    QPalette p;
    const QColor window = dark ? QColor(0x2b, 0x2b, 0x2b) : QColor(0xef, 0xef, 0xef);
    const QColor text = dark ? QColor(0xee, 0xee, 0xee) : QColor(0x10, 0x10, 0x10);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    return p;
}

std::string failureSaying(const QWidget* widget, const QString& said, const ContrastReading& r) {
    std::ostringstream out;
    out << widget->metaObject()->className() << " \"" << widget->objectName().toStdString()
        << "\" saying \"" << said.toStdString() << "\": " << QColor(r.text).name().toStdString()
        << " on " << QColor(r.ground).name().toStdString() << ", " << r.contrast << ":1";
    return out.str();
}

void saveShot(const QImage& shot, std::string name) {
    const QByteArray dir = qgetenv("ORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    for (char& c : name)
        if (c == ' ' || c == ',') c = '-';
    shot.save(QString::fromLocal8Bit(dir) + "/contrast-" + QString::fromStdString(name) + ".png");
}

// Every text widget shown, read from the window's pixels.
void expectTextsStandOut(const QImage& shot, QWidget& root, const Workspace& ws) {
    int checked = 0;
    for (const auto& [widget, said] : textWidgets(root, ws)) {
        const QRect r =
            QRect(widget->mapTo(&root, QPoint(0, 0)), widget->size()).intersected(shot.rect());
        if (r.isEmpty()) continue;
        ++checked;
        const bool symbol = qobject_cast<SymbolButton*>(widget) || qobject_cast<Spinner*>(widget);
        const double floor = symbol ? kSymbolFloor : kContrastFloor;
        // A line of two colours (a title and its directory) is read whole,
        // by its head, where the first part is, and by its tail, where the
        // second is (an agent's row ends in its state, in the state's status
        // colour); a short one's head holds too little of a glyph. A text
        // field's tail may hold only its scroll bar.
        if (!symbol && r.width() >= 60) {
            const int third = std::max(1, r.width() / 3);
            std::vector<QRect> parts{QRect(r.topLeft(), QSize(third, r.height()))};
            if (!qobject_cast<QPlainTextEdit*>(widget))
                parts.emplace_back(QPoint(r.right() - third + 1, r.top()), QSize(third, r.height()));
            for (const QRect& part : parts) {
                const ContrastReading got = readContrast(shot, part);
                if (got.contrast > 1.2) {
                    EXPECT_GE(got.contrast, floor) << "in part: " << failureSaying(widget, said, got);
                }
            }
        }
        const ContrastReading got = readContrast(shot, r);
        EXPECT_GE(got.contrast, floor) << failureSaying(widget, said, got);
    }
    EXPECT_GE(checked, 6);
}

// The palette paints its own rows: each row whole and its trailing part
// (detail and shortcut), each section title between rows, and the search
// field with what it holds (the placeholder or the typed text, and the
// caret, which does not blink here).
void expectPaletteStandsOut(const QImage& shot, RootView& root) {
    CommandPicker* palette = root.commandPicker();
    ASSERT_NE(palette, nullptr);
    const QPoint at = palette->mapTo(&root, QPoint(0, 0));
    const QRect field(palette->searchField()->mapTo(&root, QPoint(0, 0)),
                      palette->searchField()->size());
    const ContrastReading typed = readContrast(shot, field);
    EXPECT_GE(typed.contrast, kContrastFloor)
        << "search field \"" << palette->searchField()->text().toStdString()
        << "\": " << QColor(typed.text).name().toStdString() << " on "
        << QColor(typed.ground).name().toStdString() << ", " << typed.contrast << ":1";
    int rows = 0;
    QRect previous;
    for (int i = 0;; ++i) {
        const QRect row = palette->rowRect(i).toAlignedRect().translated(at);
        if (row.isEmpty()) {
            if (rows > 0) break;
            if (i > 200) break;
            continue;
        }
        ++rows;
        const ContrastReading whole = readContrast(shot, row);
        EXPECT_GE(whole.contrast, kContrastFloor) << "palette row " << i << ": "
                                                  << QColor(whole.text).name().toStdString();
        const QRect tail(QPoint(row.right() - row.width() / 3, row.top()), row.bottomRight());
        const ContrastReading shortcut = readContrast(shot, tail);
        // A lone chevron (an entry that opens more) is a symbol.
        const double floor = inkedPixels(shot, tail, shortcut.ground) < 40 ? kSymbolFloor : kContrastFloor;
        if (shortcut.contrast > 1.2) {
            EXPECT_GE(shortcut.contrast, floor)
                << "palette row " << i << "'s shortcut: " << QColor(shortcut.text).name().toStdString()
                << " on " << QColor(shortcut.ground).name().toStdString();
        }
        if (!previous.isEmpty() && row.top() - previous.bottom() > 12) {
            const ContrastReading title =
                readContrast(shot, QRect(QPoint(row.left(), previous.bottom() + 1),
                                         QPoint(row.right(), row.top() - 1)));
            EXPECT_GE(title.contrast, kContrastFloor)
                << "section title above palette row " << i << ": "
                << QColor(title.text).name().toStdString() << " on "
                << QColor(title.ground).name().toStdString();
        }
        previous = row;
    }
    EXPECT_GE(rows, 3);
}

std::vector<std::optional<std::string>> everyTheme() {
    std::vector<std::optional<std::string>> themes{std::nullopt};
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ORVANE_BUNDLED_THEMES))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    themes.insert(themes.end(), names.begin(), names.end());
    return themes;
}

void walkEveryTheme(bool darkDesktop) {
    const QPalette before = QApplication::palette();
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    // The daemon cannot be started: the bar shows its disconnection
    // capsule, whose text is read with the rest.
    contrastDaemonClient().start();
    ASSERT_TRUE(qt_test::waitFor([] { return contrastDaemonClient().down(); }, 10000));
    // The preview shows its file as text, as where no web page can run.
    previewPanelFactory() = [](Workspace& ws, QWidget* parent) -> QWidget* {
        return new FilePreviewPane(ws, parent);
    };
    webEngineCheck() = [] { return std::optional<std::string>("Shown as text."); };
    const auto themes = everyTheme();
    ASSERT_GE(themes.size(), 45u) << "the built-in themes are made at build time";
    {  // the window goes before the desktop's palette comes back
        QApplication::setPalette(desktopPaletteOf(darkDesktop));
        ContrastWindow w(darkDesktop);
        // Each theme comes in under the layout the last one ended with: a
        // view that took a new theme only when the layout changed would keep
        // the last theme's colours.
        std::vector<TabStripLayout> layouts{TabStripLayout::vertical, TabStripLayout::horizontal};
        for (const std::optional<std::string>& theme : themes) {
            w.store->previewTheme(theme);
            for (const TabStripLayout layout : layouts) {
                const std::string name =
                    std::string(darkDesktop ? "dark desktop, " : "light desktop, ") +
                    theme.value_or("no theme") +
                    (layout == TabStripLayout::vertical ? ", sidebar" : ", top bar");
                SCOPED_TRACE(name);
                w.store->setTabStripLayout(layout);
                QTest::qWait(200);  // the background's ease
                w.root->refresh();
                QTest::qWait(50);
                const QImage shot = shotOf(*w.root);
                saveShot(shot, name);
                expectTextsStandOut(shot, *w.root, *w.store);
                // The agent summary's three counts and its spinner were read.
                const auto read = textWidgets(*w.root, *w.store);
                for (const char* part : {"attention", "working", "done", "workingIcon"})
                    EXPECT_TRUE(std::any_of(read.begin(), read.end(), [&](const auto& widget) {
                        return widget.first->objectName() == QLatin1String(part);
                    })) << part;
            }
            std::reverse(layouts.begin(), layouts.end());
            const std::string name = std::string(darkDesktop ? "dark desktop, " : "light desktop, ") +
                                     theme.value_or("no theme") + ", palette";
            SCOPED_TRACE(name);
            w.store->setPaletteOpen(true);
            ASSERT_TRUE(qt_test::waitFor([&] {
                return w.root->commandPicker() && w.root->commandPicker()->searchField()->hasFocus();
            }));
            QTest::qWait(50);
            QImage shot = shotOf(*w.root);
            saveShot(shot, name);
            expectPaletteStandsOut(shot, *w.root);
            QTest::keyClicks(w.root->commandPicker()->searchField(), "pane");
            QTest::qWait(50);
            shot = shotOf(*w.root);
            saveShot(shot, name + " typed");
            expectPaletteStandsOut(shot, *w.root);
            w.store->setPaletteOpen(false);
            ASSERT_TRUE(qt_test::waitFor([&] { return !w.root->commandPicker(); }));
        }
    }
    QApplication::setCursorFlashTime(flash);
    QApplication::setPalette(before);
}

TEST(WindowContrast, EveryTextStandsOutWithEveryThemeOnALightDesktop) { walkEveryTheme(false); }

TEST(WindowContrast, EveryTextStandsOutWithEveryThemeOnADarkDesktop) { walkEveryTheme(true); }

// The commonest colour of a widget as drawn, and the strongest text on it.
ContrastReading drawnLook(QWidget& w) {
    const QImage shot = shotOf(w);
    return readContrast(shot, shot.rect());
}

// The Rename sheet's field hides what is behind it, is as light or dark as
// the theme, and what it holds reads on it: a name typed, the placeholder,
// and the caret.
void expectRenameFieldReads(ContrastWindow& w, bool darkTheme) {
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);  // the caret stays drawn
    // The caret is drawn only in the active window.
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    w.store->setEditor(EditorKind::renameTab);
    EditorSheet* sheet = nullptr;
    ASSERT_TRUE(qt_test::waitFor([&] {
        sheet = qobject_cast<EditorSheet*>(w.root->editorSheet());
        return sheet && sheet->labelField()->hasFocus();
    }));
    QLineEdit* field = sheet->labelField();
    const QRect inSheet(field->mapTo(sheet, QPoint(0, 0)), field->size());
    const QRect inRoot(field->mapTo(w.root, QPoint(0, 0)), field->size());
    const auto expectReads = [&](const char* what, const QRect& r) {
        const ContrastReading got = readContrast(shotOf(*w.root), r);
        EXPECT_EQ(isDarkSurface(rgbaOf(got.ground)), darkTheme)
            << "the Rename field is " << QColor(got.ground).name().toStdString();
        EXPECT_GE(got.contrast, kContrastFloor) << "the Rename field's " << what << ": "
                                                << QColor(got.text).name().toStdString() << " on "
                                                << QColor(got.ground).name().toStdString() << ", "
                                                << got.contrast << ":1";
    };

    field->clear();
    QTest::keyClicks(field, "Release");
    QTest::qWait(50);
    expectReads("typed text", inRoot);
    // Drawn alone, the sheet leaves no pixel of its field for what is behind.
    QImage alone(sheet->size(), QImage::Format_ARGB32);
    alone.fill(Qt::transparent);
    sheet->render(&alone, QPoint(), QRegion(), QWidget::DrawChildren);
    int seeThrough = 0;
    for (int y = inSheet.top(); y <= inSheet.bottom(); ++y)
        for (int x = inSheet.left(); x <= inSheet.right(); ++x)
            if (qAlpha(alone.pixel(x, y)) < 255) ++seeThrough;
    EXPECT_EQ(seeThrough, 0) << "pixels of the Rename field let what is behind show through";

    field->clear();
    QTest::qWait(50);
    const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle)
                            .toRect()
                            .translated(inRoot.topLeft())
                            .intersected(inRoot);
    expectReads("caret", caret.adjusted(-1, 0, 1, 0));
    expectReads("placeholder", inRoot.adjusted(caret.right() - inRoot.left() + 2, 0, 0, 0));
    w.store->setEditor(std::nullopt);
    ASSERT_TRUE(qt_test::waitFor([&] { return !w.root->editorSheet(); }));
    QApplication::setCursorFlashTime(flash);
}

// The window's own parts take a dark theme on a light desktop and a light
// theme on a dark one: the menu bar and its menus, the Delete Workspace
// confirmation, the preview's scroll bar and the Rename sheet's field.
TEST(WindowContrast, TheWindowsOwnPartsFollowTheTheme) {
    const QPalette before = QApplication::palette();
    previewPanelFactory() = [](Workspace& ws, QWidget* parent) -> QWidget* {
        return new FilePreviewPane(ws, parent);
    };
    webEngineCheck() = [] { return std::optional<std::string>("Shown as text."); };
    struct Case {
        bool darkDesktop;
        const char* theme;
        bool darkTheme;
    };
    for (const Case& c : {Case{false, "Nord", true}, Case{true, "Solarized Light", false}}) {
        SCOPED_TRACE(c.theme);
        QApplication::setPalette(desktopPaletteOf(c.darkDesktop));
        ContrastWindow w(c.darkDesktop);
        w.store->previewTheme(std::string(c.theme));
        w.store->setTabStripLayout(TabStripLayout::vertical);
        QTest::qWait(400);
        w.root->refresh();
        const auto follows = [&](const char* part, const ContrastReading& look) {
            EXPECT_EQ(isDarkSurface(rgbaOf(look.ground)), c.darkTheme)
                << part << " is " << QColor(look.ground).name().toStdString();
            EXPECT_GE(look.contrast, kContrastFloor)
                << part << ": " << QColor(look.text).name().toStdString() << " on "
                << QColor(look.ground).name().toStdString();
        };
        follows("the menu bar", drawnLook(*w.window->menuBar()));
        for (QAction* action : w.window->menuBar()->actions())
            if (QMenu* menu = action->menu()) follows("a menu", drawnLook(*menu));

        auto* text = w.root->findChild<QPlainTextEdit*>("previewText");
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(text->verticalScrollBar()->isVisible());
        const ContrastReading bar = drawnLook(*text->verticalScrollBar());
        EXPECT_EQ(isDarkSurface(rgbaOf(bar.ground)), c.darkTheme)
            << "the preview's scroll bar is " << QColor(bar.ground).name().toStdString();

        w.store->setConfirmCloseSession(true);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(qt_test::waitFor([&] {
            box = w.root->findChild<QMessageBox*>();
            return box && box->isVisible();
        }));
        follows("the Delete Workspace confirmation", drawnLook(*box));
        box->reject();
        ASSERT_TRUE(qt_test::waitFor([&] { return !w.store->confirmCloseSession(); }));

        expectRenameFieldReads(w, c.darkTheme);
    }
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace app
