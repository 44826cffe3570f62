// Every text of the window against what it is drawn on, read from the
// window's own pixels: on a light and on a dark desktop, each with no theme,
// a light theme and a dark theme, with the tabs in the sidebar and in the
// top bar.
//
// The floor is a contrast of 3:1, the accessibility guidelines' minimum for
// large text and for what a person must make out of a control. Small body
// text asks 4.5:1 there; the chrome's own secondary ink is designed below
// that (the light palette's soft ink on its background is about 4:1), and
// what is measured is the strongest pixel of small antialiased glyphs, so
// 3:1 is where text stops being readable here, not where it stops being
// ideal. The faults this catches measured 1.8:1 and 1.3:1.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/config/colour_contrast.h"
#include "app/core/tests/config_files.h"
#include "app/qt/agents/agent_rows_view.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/panes/pane_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/workspace_fixture.h"
#include "app/qt/widgets/bar_controls.h"
#include "app/qt/widgets/elided_label.h"

namespace app {
namespace {

using namespace workspace_fixture;
namespace fs = std::filesystem;

constexpr double kContrastFloor = 3.0;
// A symbol button's thin glyph (the light weight of a pane header's) has no
// pixel of its full colour, so it reads below its ink's contrast; a glyph in
// the wrong ink reads far below this still.
constexpr double kSymbolFloor = 2.5;

struct ContrastServices : FakeServices {
    config_test::TempFolder home;
    std::optional<fs::path> configFolder() override { return home.path() / "cfg"; }
    GhosttyConfigLoader ghosttyLoader() override {
        GhosttyConfigLoader loader;
        loader.home = home.path();
        loader.xdg = home.path() / "cfg";
        loader.orvaneThemes = home.path() / "themes";
        return loader;
    }
};

DaemonClient& contrastDaemonClient() {
    static DaemonClient client("/nonexistent/orvane-test.sock", "/nonexistent/orvane-daemon");
    return client;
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

    ContrastWindow() {
        // A dark theme's colours (Nord's) and a light one's. A theme's soft
        // ink is its foreground at 0.62: a theme whose own text is faint
        // (Solarized Light's 4.1:1) is faint in the chrome too, as designed.
        services.home.write("themes/Dusk",
                            "foreground = #d8dee9\nbackground = #2e3440\ncursor-color = #d8dee9\n");
        services.home.write("themes/Paper",
                            "foreground = #383a42\nbackground = #fafafa\ncursor-color = #526fff\n");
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
// exited pane), a tab of three agents reporting work, a tab with a sub-agent
// in another tab, a hidden pane, and a second workspace.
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
                 window("w4", "Sub", Layout::pane("k2"), "k2")};
    d.activeWindow = "w1";
    for (const char* b : {"p1", "p2", "p3", "q1", "k", "k2", "h"})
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
    d.hidden = std::vector<std::string>{"h"};
    return snapshot("i1", 1, {d, session("o", "Other", {"ow"})});
}

Rgba rgbaOf(QRgb c) {
    return Rgba{qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0, 1};
}

struct ContrastReading {
    double contrast = 21;
    QRgb text = 0, ground = 0;
};

// The ground is the commonest colour of the text's rectangle; the text's
// colour is the pixel that stands out most from it.
ContrastReading readContrast(const QImage& shot, const QRect& r) {
    std::map<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xff000000u];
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
        else if (w->objectName() == QLatin1String("tabTitle"))
            said = w->toolTip();
        // A symbol button is made out like text: its glyph, unless it is
        // hidden on purpose (a tab's close button until the pointer is over it).
        else if (auto* button = qobject_cast<SymbolButton*>(w)) {
            if (button->colour().alpha() > 0) out.emplace_back(w, button->toolTip());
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

TEST(WindowContrast, EveryTextStandsOutFromWhatItIsDrawnOn) {
    const QPalette before = QApplication::palette();
    // The daemon cannot be started: the bar shows its disconnection
    // capsule, whose text is read with the rest.
    contrastDaemonClient().start();
    ASSERT_TRUE(qt_test::waitFor([] { return contrastDaemonClient().down(); }, 10000));
    struct ThemeCase {
        const char* name;
        std::optional<std::string> file;
    };
    const ThemeCase themes[] = {
        {"no theme", std::nullopt}, {"light theme", "Paper"}, {"dark theme", "Dusk"}};
    for (const bool darkDesktop : {false, true})
        for (const ThemeCase& theme : themes)
            for (const TabStripLayout layout :
                 {TabStripLayout::vertical, TabStripLayout::horizontal}) {
                const std::string name =
                    std::string(darkDesktop ? "dark desktop, " : "light desktop, ") + theme.name +
                    (layout == TabStripLayout::vertical ? ", sidebar" : ", top bar");
                SCOPED_TRACE(name);
                QApplication::setPalette(desktopPaletteOf(darkDesktop));
                ContrastWindow w;
                // What the application does when the desktop's appearance changes.
                w.terminals.setDark(darkDesktop);
                w.store->syncTerminalAppearance();
                w.store->previewTheme(theme.file);
                w.store->setTabStripLayout(layout);
                w.store->apply(busyContrastWindow());
                QTest::qWait(450);  // entrances and fades end
                w.root->refresh();
                QTest::qWait(300);
                const QImage shot = w.root->grab().toImage();
                if (const QByteArray dir = qgetenv("ORVANE_SCREENSHOT_DIR"); !dir.isEmpty()) {
                    std::string file = name;
                    for (char& c : file)
                        if (c == ' ' || c == ',') c = '-';
                    shot.save(QString::fromLocal8Bit(dir) + "/contrast-" +
                              QString::fromStdString(file) + ".png");
                }
                int checked = 0;
                for (const auto& [widget, said] : textWidgets(*w.root, *w.store)) {
                    const QRect r = QRect(widget->mapTo(w.root, QPoint(0, 0)), widget->size())
                                        .intersected(shot.rect());
                    if (r.isEmpty()) continue;
                    ++checked;
                    const bool symbol = qobject_cast<SymbolButton*>(widget) != nullptr;
                    const double floor = symbol ? kSymbolFloor : kContrastFloor;
                    // A line of two colours (a title and its directory) is
                    // read whole and by its head, where the first part is;
                    // a short one's head holds too little of a glyph.
                    const ContrastReading head = readContrast(
                        shot, QRect(r.topLeft(), QSize(std::max(1, r.width() / 3), r.height())));
                    if (!symbol && r.width() >= 60 && head.contrast > 1.2)
                        EXPECT_GE(head.contrast, floor)
                            << widget->metaObject()->className() << " \""
                            << widget->objectName().toStdString() << "\" saying \""
                            << said.toStdString()
                            << "\" at its head: " << QColor(head.text).name().toStdString()
                            << " on " << QColor(head.ground).name().toStdString() << ", "
                            << head.contrast << ":1";
                    const ContrastReading got = readContrast(shot, r);
                    EXPECT_GE(got.contrast, floor)
                        << widget->metaObject()->className() << " \""
                        << widget->objectName().toStdString() << "\" saying \""
                        << said.toStdString() << "\": " << QColor(got.text).name().toStdString()
                        << " on " << QColor(got.ground).name().toStdString() << ", " << got.contrast
                        << ":1";
                }
                EXPECT_GE(checked, 6);
            }
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace app
