// Every text of the window against what it is drawn on, read from the
// window's own pixels on every screen a user meets: with the tabs in the
// sidebar and in the top bar (focused, unfocused and exited panes' headers,
// a file preview open), the command palette empty, typed into and with a
// workspace row selected, the session picker, the hidden pane's menu, the
// Go to Directory popup, the settings window's sidebar and Server page, and
// the window over a white picture and over a black one with a white band
// under the selected tab; on a light and on a dark desktop. One window per
// walk goes through the themes, as a user switching themes would; overlays
// are drawn by themselves when read.
//
// Every screen with all 44 themes is too slow for each run, so the walks
// take the themes that are the worst cases of their grounds: no theme (the
// default accent under white text), the palest and the darkest ground
// (Selenized White, Kitty), themes whose own text is faint (Solarized Light
// and Dark, Tokyonight Day, Gruvbox Light), Nord (a light ink on a mid
// ground) and Apprentice (an accent near its ground). With
// ORVANE_CONTRAST_EVERY_THEME set they take every built-in theme, and print
// how many readings fell under the floor.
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
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QAbstractButton>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <unordered_map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/config/colour_contrast.h"
#include "app/core/config/orvane_config.h"
#include "app/core/tests/config_files.h"
#include "app/qt/agents/agent_rows_view.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/finding/command_picker.h"
#include "app/qt/finding/directory_completion_popup.h"
#include "app/qt/finding/editor_sheet.h"
#include "app/qt/finding/session_picker.h"
#include "app/qt/panes/pane_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/preview/preview_panel_factory.h"
#include "app/qt/preview/web/file_preview_pane.h"
#include "app/qt/preview/web/web_engine_check.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/settings/settings_context.h"
#include "app/qt/settings/settings_window.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/workspace_fixture.h"
#include "app/qt/widgets/bar_controls.h"
#include "app/qt/widgets/elided_label.h"
#include "app/qt/widgets/spinner.h"
#include "app/qt/workspace/hidden_panes.h"
#include "app/qt/workspace/tab_item.h"
#include "app/qt/workspace/tab_strip.h"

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

// Readings under their floor, for the walk over every theme to report.
int& readingsUnder() {
    static int n = 0;
    return n;
}

// A reading against its floor, counted when it falls under.
::testing::AssertionResult reads(double contrast, double floor) {
    if (contrast >= floor) return ::testing::AssertionSuccess();
    ++readingsUnder();
    return ::testing::AssertionFailure() << contrast << ":1, under " << floor << ":1";
}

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

// A text file beside the panes, changed since its commit (its badge shows
// the green and red counts), long enough to scroll.
std::optional<FilePreview> contrastPreview(const std::string& link, const std::optional<std::string>&) {
    FilePreview preview;
    preview.path = link;
    std::string text;
    for (int i = 1; i <= 80; ++i) text += "line " + std::to_string(i) + " of the release notes\n";
    preview.kind = FilePreview::Text{text};
    preview.git = GitStatus{"Modified", 1, 2};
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
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsContext> settingsContext;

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

// The relative luminance of a pixel, from a table of each channel's linear
// light: the walks read every pixel of every screen, and a power per pixel
// made the reading the larger part of their time.
double luminanceOf(QRgb c) {
    static const std::array<double, 256> linear = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) t[std::size_t(i)] = relativeLuminance(Rgba{0, 0, i / 255.0, 1}) / 0.0722;
        return t;
    }();
    const double* l = linear.data();
    return 0.2126 * l[qRed(c)] + 0.7152 * l[qGreen(c)] + 0.0722 * l[qBlue(c)];
}

double contrastOf(double luminanceA, double luminanceB) {
    return (std::max(luminanceA, luminanceB) + 0.05) / (std::min(luminanceA, luminanceB) + 0.05);
}

// What the widget shows, one 32-bit pixel a colour; with `part`, only that
// part drawn, where it lies in the widget (an overlay read without drawing
// the window round it again). Each widget is drawn into a picture of its
// own kept from one reading to the next (a new one each time cost more
// than the drawing); a reading is done before its widget is drawn again.
const QImage& shotOf(QWidget& w, std::optional<QRect> part = std::nullopt) {
    static std::map<const QWidget*, QImage> canvases;
    QImage& canvas = canvases[&w];
    if (canvas.size() != w.size()) canvas = QImage(w.size(), QImage::Format_RGB32);
    if (part) w.render(&canvas, part->topLeft(), QRegion(*part));
    else w.render(&canvas);
    return canvas;
}

struct ContrastReading {
    double contrast = 21;
    QRgb text = 0, ground = 0;
};

// How many pixels of a rectangle show each colour: open addressing over
// plain arrays, cleared between readings.
class ColourCounts {
  public:
    void clear() {
        for (std::size_t i : used_) counts_[i] = 0;
        used_.clear();
    }
    void add(QRgb colour) {
        if (2 * (used_.size() + 1) > keys_.size()) grow();
        const std::size_t mask = keys_.size() - 1;
        QRgb* keys = keys_.data();
        int* counts = counts_.data();
        for (std::size_t i = (colour * 2654435761u) & mask;; i = (i + 1) & mask) {
            if (counts[i] == 0) {
                keys[i] = colour;
                counts[i] = 1;
                used_.push_back(i);
                return;
            }
            if (keys[i] == colour) {
                ++counts[i];
                return;
            }
        }
    }
    template <typename Each>
    void forEach(const Each& each) const {
        for (std::size_t i : used_) each(keys_[i], counts_[i]);
    }
    bool empty() const { return used_.empty(); }

  private:
    void grow() {
        std::vector<std::pair<QRgb, int>> kept;
        forEach([&](QRgb c, int n) { kept.emplace_back(c, n); });
        clear();
        keys_.assign(std::max<std::size_t>(1024, keys_.size() * 2), 0);
        counts_.assign(keys_.size(), 0);
        for (const auto& [c, n] : kept) {
            add(c);
            counts_[used_.back()] = n;
        }
    }
    std::vector<QRgb> keys_;
    std::vector<int> counts_;
    std::vector<std::size_t> used_;
};

// The ground is the commonest colour of the text's rectangle; the text's
// colour is the pixel that stands out most from it.
ContrastReading readContrast(const QImage& shot, const QRect& r) {
    static ColourCounts counts;
    counts.clear();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) counts.add(line[x] | 0xff000000u);
    }
    ContrastReading out;
    if (counts.empty()) return out;
    int most = 0;
    counts.forEach([&](QRgb colour, int n) {
        if (n > most) {
            most = n;
            out.ground = colour;
        }
    });
    out.contrast = 1;
    out.text = out.ground;
    const double ground = luminanceOf(out.ground);
    counts.forEach([&](QRgb colour, int) {
        const double c = contrastOf(luminanceOf(colour), ground);
        if (c > out.contrast) {
            out.contrast = c;
            out.text = colour;
        }
    });
    return out;
}

// Whether each pixel of a line of the rectangle stands out from `ground`
// by more than `least`.
template <typename Each>
void forEachStandingOut(const QImage& shot, const QRect& r, QRgb ground, double least, const Each& each) {
    const double g = luminanceOf(ground);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (contrastOf(luminanceOf(line[x]), g) > least) each(x, y);
    }
}

// How many pixels of the rectangle stand out from its ground at all.
int inkedPixels(const QImage& shot, const QRect& r, QRgb ground) {
    int n = 0;
    forEachStandingOut(shot, r, ground, 1.5, [&](int, int) { ++n; });
    return n;
}

// The texts of a line, left to right: runs of columns that hold anything
// apart from the line's ground, split where a gap is wider than between
// the letters of a word.
std::vector<QRect> textRuns(const QImage& shot, const QRect& r) {
    const QRgb ground = readContrast(shot, r).ground;
    std::vector<char> inked(std::size_t(std::max(0, r.width())), 0);
    forEachStandingOut(shot, r, ground, 1.1, [&](int x, int) { inked[std::size_t(x - r.left())] = 1; });
    std::vector<QRect> runs;
    int start = -1, last = -1;
    for (int x = r.left(); x <= r.right() + 1; ++x) {
        if (x <= r.right() && inked[std::size_t(x - r.left())]) {
            if (start < 0) start = x;
            last = x;
        } else if (start >= 0 && (x > r.right() || x - last > 3)) {
            if (last - start >= 2) runs.emplace_back(QPoint(start, r.top()), QPoint(last, r.bottom()));
            start = -1;
        }
    }
    return runs;
}

// How many lines of pixels of the rectangle hold anything apart from its
// ground: a divider holds one or two, a line of text its glyphs' height.
int inkedRows(const QImage& shot, const QRect& r) {
    const QRgb ground = readContrast(shot, r).ground;
    std::vector<char> inked(std::size_t(std::max(0, r.height())), 0);
    forEachStandingOut(shot, r, ground, 1.1, [&](int, int y) { inked[std::size_t(y - r.top())] = 1; });
    return int(std::count(inked.begin(), inked.end(), 1));
}

// Symbols drawn as text (a status glyph, the orchestrator mark) keep their
// fixed colours; only words and numbers are text to read.
bool hasWords(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// The widgets that draw text, with what they say.
// A header of a pane without the focus is dimmed, to show where the keyboard
// is, but its texts are read like the rest.
std::vector<std::pair<QWidget*, QString>> textWidgets(QWidget& root) {
    std::vector<std::pair<QWidget*, QString>> out;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root) || w->width() < 2 || w->height() < 2) continue;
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
        // The workspace button draws two lines: the workspace's name, and
        // under it the host's, each read by itself.
        else if (qobject_cast<WorkspacePickerButton*>(w)) {
            out.emplace_back(w, QStringLiteral("workspace name"));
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
void expectTextsStandOut(const QImage& shot, QWidget& root) {
    int checked = 0;
    for (const auto& [widget, said] : textWidgets(root)) {
        const QRect r =
            QRect(widget->mapTo(&root, QPoint(0, 0)), widget->size()).intersected(shot.rect());
        if (r.isEmpty()) continue;
        ++checked;
        if (qobject_cast<WorkspacePickerButton*>(widget)) {
            // Past the icon's slot: the name's line, then the host's.
            const QRect text = r.adjusted(21, 0, 0, 0);
            const int middle = widget->mapTo(&root, QPoint(0, widget->height() / 2)).y();
            const QRect name(text.topLeft(), QPoint(text.right(), middle));
            const QRect host(QPoint(text.left(), middle + 1), text.bottomRight());
            for (const auto& [line, part] : {std::pair{"name", name}, std::pair{"host", host}}) {
                const ContrastReading got = readContrast(shot, part);
                EXPECT_TRUE(reads(got.contrast, kContrastFloor))
                    << "the workspace button's " << line << ": " << QColor(got.text).name().toStdString() << " on "
                    << QColor(got.ground).name().toStdString();
            }
            continue;
        }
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
                    EXPECT_TRUE(reads(got.contrast, floor)) << "in part: " << failureSaying(widget, said, got);
                }
            }
        }
        const ContrastReading got = readContrast(shot, r);
        EXPECT_TRUE(reads(got.contrast, floor)) << failureSaying(widget, said, got);
    }
    EXPECT_GE(checked, 6);
}

// A picker paints its own rows: each row whole and its trailing part (a
// detail, a shortcut), each section title between rows. `rowRect` gives a
// row's place in the root, empty past the last.
void expectRowsStandOut(const QImage& shot, const char* what, const std::function<QRect(int)>& rowRect) {
    int rows = 0;
    QRect previous;
    for (int i = 0;; ++i) {
        const QRect row = rowRect(i);
        if (row.isEmpty()) {
            if (rows > 0) break;
            if (i > 200) break;
            continue;
        }
        ++rows;
        const ContrastReading whole = readContrast(shot, row);
        EXPECT_TRUE(reads(whole.contrast, kContrastFloor))
            << what << " row " << i << ": " << QColor(whole.text).name().toStdString() << " on "
            << QColor(whole.ground).name().toStdString();
        // Each text of the row by itself (its title, a detail, a shortcut),
        // so that a faint one beside a strong one is read too; inside the
        // row's rounded fill, whose edges would join them into one.
        for (const QRect& run : textRuns(shot, row.adjusted(8, 4, -8, -4))) {
            const ContrastReading text = readContrast(shot, run);
            // A lone chevron or check mark is a symbol.
            const double floor = inkedPixels(shot, run, whole.ground) < 40 ? kSymbolFloor : kContrastFloor;
            EXPECT_TRUE(reads(contrastOf(luminanceOf(text.text), luminanceOf(whole.ground)), floor))
                << what << " row " << i << "'s text at x " << run.left() - row.left() << ": "
                << QColor(text.text).name().toStdString() << " on " << QColor(whole.ground).name().toStdString();
        }
        const QRect between(QPoint(row.left(), previous.bottom() + 1), QPoint(row.right(), row.top() - 1));
        // A divider between the rows is a line, not a title.
        if (!previous.isEmpty() && row.top() - previous.bottom() > 12 && inkedRows(shot, between) > 3) {
            const ContrastReading title = readContrast(shot, between);
            EXPECT_TRUE(reads(title.contrast, kContrastFloor))
                << "section title above " << what << " row " << i << ": "
                << QColor(title.text).name().toStdString() << " on "
                << QColor(title.ground).name().toStdString();
        }
        previous = row;
    }
    EXPECT_GE(rows, 3) << what;
}

// The palette's rows, and its search field with what it holds (the
// placeholder or the typed text, and the caret, which does not blink here).
void expectPaletteStandsOut(const QImage& shot, RootView& root) {
    CommandPicker* palette = root.commandPicker();
    ASSERT_NE(palette, nullptr);
    const QPoint at = palette->mapTo(&root, QPoint(0, 0));
    const QRect field(palette->searchField()->mapTo(&root, QPoint(0, 0)),
                      palette->searchField()->size());
    const ContrastReading typed = readContrast(shot, field);
    EXPECT_TRUE(reads(typed.contrast, kContrastFloor))
        << "search field \"" << palette->searchField()->text().toStdString()
        << "\": " << QColor(typed.text).name().toStdString() << " on "
        << QColor(typed.ground).name().toStdString() << ", " << typed.contrast << ":1";
    expectRowsStandOut(shot, "palette",
                       [&](int i) { return palette->rowRect(i).toAlignedRect().translated(at); });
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

// The worst cases of each ground (see the top of this file), or, for the
// walk over all of them, every built-in theme.
std::vector<std::optional<std::string>> themesToWalk() {
    if (qEnvironmentVariableIsSet("ORVANE_CONTRAST_EVERY_THEME")) return everyTheme();
    return {std::nullopt,          std::string("Solarized Light"), std::string("Solarized Dark"),
            std::string("Tokyonight Day"), std::string("Gruvbox Light"), std::string("Nord"),
            std::string("Selenized White"), std::string("Kitty"), std::string("Apprentice")};
}

// A picture of one colour, as large as the window: the chrome's texts must
// read over a picture's darkest and over its lightest. (Bands of both in one
// picture would put an edge between them under a text, whose step reads as
// the text's ink.) With `band`, a patch of white there: a light band under
// one tab of the strip, which a veil chosen from what lay under the strip's
// middle did not see; its edges lie under no text.
void writePicture(const fs::path& path, QRgb colour, std::optional<QRect> band = std::nullopt) {
    QImage picture(1200, 760, QImage::Format_RGB32);
    picture.fill(colour);
    if (band)
        for (int y = band->top(); y <= band->bottom(); ++y)
            for (int x = band->left(); x <= band->right(); ++x) picture.setPixel(x, y, qRgb(255, 255, 255));
    ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
}

// The hidden pane's menu, opened on its row: each item read on the menu's
// own ground. The menu runs its own loop, so it is read from inside it.
void expectHiddenPaneMenuReads(RootView& root) {
    HiddenPanes* hidden = root.hiddenPanes();
    ASSERT_NE(hidden, nullptr);
    auto* row = hidden->findChild<QPushButton*>("h");
    ASSERT_NE(row, nullptr);
    bool read = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(qt_test::waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        const QImage shot = shotOf(*menu);
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            const QRect r = menu->actionGeometry(action).intersected(shot.rect());
            const ContrastReading got = readContrast(shot, r);
            EXPECT_TRUE(reads(got.contrast, kContrastFloor))
                << "the hidden pane's menu item \"" << action->text().toStdString()
                << "\": " << QColor(got.text).name().toStdString() << " on "
                << QColor(got.ground).name().toStdString();
        }
        read = true;
        menu->close();
    });
    emit row->customContextMenuRequested(QPoint(4, 4));
    EXPECT_TRUE(read);
}

// The session picker, its current workspace's row selected in the accent.
void expectSessionPickerStandsOut(ContrastWindow& w, const std::string& name) {
    w.store->setSessionPickerOpen(true);
    ASSERT_TRUE(qt_test::waitFor([&] { return w.root->sessionPicker() != nullptr; }));
    QTest::qWait(50);
    SessionPicker* picker = w.root->sessionPicker();
    const QPoint at = picker->mapTo(w.root, QPoint(0, 0));
    const QImage& shot = shotOf(*w.root, picker->panelRect().toAlignedRect().translated(at).adjusted(-2, -2, 2, 2));
    saveShot(shot, name + " workspaces");
    expectRowsStandOut(shot, "session picker",
                       [&](int i) { return picker->rowRect(i).toAlignedRect().translated(at); });
    w.store->setSessionPickerOpen(false);
    ASSERT_TRUE(qt_test::waitFor([&] { return !w.root->sessionPicker(); }));
}

// A tab of the strip draws each of its parts on its own: a title that does
// not fit gives way, and no spinner or badge is drawn over it.
void expectTabPartsApart(RootView& root) {
    int tabs = 0;
    for (TabItem* tab : root.findChildren<TabItem*>()) {
        if (!tab->isVisibleTo(&root)) continue;
        ++tabs;
        std::vector<QWidget*> parts;
        for (QWidget* part : tab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (part->isVisibleTo(tab) && part->width() > 0) parts.push_back(part);
        for (std::size_t i = 0; i < parts.size(); ++i)
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
                    << "tab " << tab->objectName().toStdString() << ": "
                    << parts[i]->metaObject()->className() << " \"" << parts[i]->objectName().toStdString()
                    << "\" and " << parts[j]->metaObject()->className() << " \""
                    << parts[j]->objectName().toStdString() << "\" overlap";
            }
    }
    EXPECT_GE(tabs, 3);
}

void expectPaletteScreensStandOut(ContrastWindow& w, const std::string& name) {
    // A menu just closed may have left the window inactive, and its field
    // without the keys.
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    w.store->setPaletteOpen(true);
    ASSERT_TRUE(qt_test::waitFor([&] {
        return w.root->commandPicker() && w.root->commandPicker()->searchField()->hasFocus();
    }));
    // Only the palette's panel is drawn for each reading.
    const auto panel = [&] {
        CommandPicker* palette = w.root->commandPicker();
        return palette->panelRect().toAlignedRect().translated(palette->mapTo(w.root, QPoint(0, 0))).adjusted(-2, -2, 2, 2);
    };
    QTest::qWait(50);
    {
        const QImage& shot = shotOf(*w.root, panel());
        saveShot(shot, name + " palette");
        expectPaletteStandsOut(shot, *w.root);
    }
    // A workspace row selected: its detail on the accent.
    QTest::keyClick(w.root->commandPicker()->searchField(), Qt::Key_Down);
    QTest::qWait(50);
    {
        const QImage& shot = shotOf(*w.root, panel());
        saveShot(shot, name + " palette down");
        expectPaletteStandsOut(shot, *w.root);
    }
    QTest::keyClicks(w.root->commandPicker()->searchField(), "pane");
    QTest::qWait(50);
    {
        const QImage& shot = shotOf(*w.root, panel());
        saveShot(shot, name + " palette typed");
        expectPaletteStandsOut(shot, *w.root);
    }
    w.store->setPaletteOpen(false);
    ASSERT_TRUE(qt_test::waitFor([&] { return !w.root->commandPicker(); }));
}

// The settings window on its Server page: each sidebar row's symbol and
// title, the selected one's on the accent, and the symbol that explains the
// tags.
void expectSettingsStandOut(SettingsWindow& settings, const std::string& name) {
    QScrollArea* scroll = settings.findChild<QScrollArea*>("settingsScroll");
    QWidget* help = settings.findChild<QWidget*>("tagsHelp");
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(help, nullptr);
    scroll->ensureWidgetVisible(help);
    QCoreApplication::processEvents();
    const QImage& shot = shotOf(settings);
    saveShot(shot, name + " settings");
    QListWidget* list = settings.sidebar();
    const QPoint at = list->viewport()->mapTo(&settings, QPoint(0, 0));
    for (int i = 0; i < list->count(); ++i) {
        const QRect row = list->visualItemRect(list->item(i)).translated(at);
        const bool selected = list->item(i) == list->currentItem();
        // The delegate's glyph slot, past the row's inset, and the title after it.
        const QRect glyph(row.left() + 12, row.top() + 3, 16, row.height() - 6);
        const QRect title(glyph.right() + 9, row.top() + 3, row.right() - glyph.right() - 20, row.height() - 6);
        const ContrastReading symbol = readContrast(shot, glyph), text = readContrast(shot, title);
        EXPECT_TRUE(reads(symbol.contrast, kSymbolFloor))
            << "the settings sidebar's symbol of \"" << list->item(i)->text().toStdString() << "\""
            << (selected ? " (selected)" : "") << ": " << QColor(symbol.text).name().toStdString() << " on "
            << QColor(symbol.ground).name().toStdString();
        EXPECT_TRUE(reads(text.contrast, kContrastFloor))
            << "the settings sidebar's \"" << list->item(i)->text().toStdString() << "\": "
            << QColor(text.text).name().toStdString() << " on " << QColor(text.ground).name().toStdString();
    }
    const QRect info(help->mapTo(&settings, QPoint(0, 0)), help->size());
    const ContrastReading got = readContrast(shot, info.adjusted(-2, -2, 2, 2));
    EXPECT_TRUE(reads(got.contrast, kSymbolFloor))
        << "the tags' help symbol: " << QColor(got.text).name().toStdString() << " on "
        << QColor(got.ground).name().toStdString();
}

// The Go to Directory popup listing a folder and a file, the first row
// highlighted: each row's symbol (a folder or a file) on its row.
void expectDirectoryPopupStandsOut(ContrastWindow& w, const std::string& name) {
    const fs::path dir = w.services.home.path() / "listed";
    fs::create_directories(dir / "src");
    std::ofstream(dir / "notes.txt") << "x";
    w.store->setEditor(EditorKind::goDirectory);
    DirectoryPopup* popup = nullptr;
    ASSERT_TRUE(qt_test::waitFor([&] { return (popup = qobject_cast<DirectoryPopup*>(w.root->editorSheet())); }));
    popup->field()->setText(QString::fromStdString(dir.string() + "/"));
    ASSERT_TRUE(qt_test::waitFor([&] { return popup->candidates().size() == 2; }));
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    popup->eventFilter(popup->field(), &down);
    QCoreApplication::processEvents();
    const QPoint at = popup->mapTo(w.root, QPoint(0, 0));
    const QRect card = popup->cardRect().toAlignedRect().translated(at);
    const QImage& shot = shotOf(*w.root, card);
    saveShot(shot, name + " directories");
    // Each row's symbol lies in a slot at its start.
    for (int i = 0; i < 2; ++i) {
        const QRect row = popup->rowRect(i).toAlignedRect().translated(at);
        const QRect slot(row.left() + 6, row.top() + 3, 16, row.height() - 6);
        const ContrastReading got = readContrast(shot, slot);
        EXPECT_TRUE(reads(got.contrast, kSymbolFloor))
            << "the directory popup's symbol of row " << i << ": " << QColor(got.text).name().toStdString()
            << " on " << QColor(got.ground).name().toStdString();
    }
    w.store->setEditor(std::nullopt);
    ASSERT_TRUE(qt_test::waitFor([&] { return !w.root->editorSheet(); }));
}

// The window once a change of theme or layout has come through: what it
// posted has run and the background's ease has ended.
void settle(ContrastWindow& w) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(qt_test::waitFor(
        [&] { return w.root->backdropFade()->state() == QAbstractAnimation::Stopped; }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// One window walks the themes on a desktop, each with the tabs in the
// sidebar and in the top bar and every overlay; over a picture of the one
// colour `picture` when it is set.
// `fakeDesktop` sets a light or dark desktop's palette; without it the
// desktop the test runs on is read as it is.
void walkThemes(std::optional<bool> fakeDesktop, std::optional<QRgb> picture) {
    const bool darkDesktop =
        fakeDesktop.value_or(QApplication::palette().color(QPalette::Window).lightnessF() < 0.5);
    const QPalette before = QApplication::palette();
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    readingsUnder() = 0;
    // The daemon cannot be started: the bar shows its disconnection
    // capsule, whose text is read with the rest.
    contrastDaemonClient().start();
    ASSERT_TRUE(qt_test::waitFor([] { return contrastDaemonClient().down(); }, 10000));
    // The preview shows its file as text, as where no web page can run.
    previewPanelFactory() = [](Workspace& ws, QWidget* parent) -> QWidget* {
        return new FilePreviewPane(ws, parent);
    };
    webEngineCheck() = [] { return std::optional<std::string>("Shown as text."); };
    ASSERT_GE(everyTheme().size(), 45u) << "the built-in themes are made at build time";
    const auto themes = themesToWalk();
    {  // the window goes before the desktop's palette comes back
        if (fakeDesktop) QApplication::setPalette(desktopPaletteOf(darkDesktop));
        ContrastWindow w(darkDesktop);
        if (picture) {
            const fs::path file = w.services.home.path() / "picture.png";
            // Over black, a white band under the selected tab's title, away
            // from the strip's middle: under the right of the title, from
            // the window's top to just under the strip (in the sidebar's
            // layout, its top row of buttons).
            std::optional<QRect> band;
            if (*picture == qRgb(0, 0, 0)) {
                w.store->setTabStripLayout(TabStripLayout::horizontal);
                settle(w);
                auto* strip = w.root->findChild<TabStrip*>();
                ASSERT_NE(strip, nullptr);
                ASSERT_FALSE(strip->items().empty());
                QWidget* title = strip->items().front()->findChild<QWidget*>("tabTitle");
                ASSERT_NE(title, nullptr);
                const int left = title->mapTo(w.root, QPoint(0, 0)).x();
                const int bottom = strip->mapTo(w.root, QPoint(0, strip->height())).y() + 6;
                band = QRect(QPoint(left + title->width() / 3, 0), QPoint(left + title->width(), bottom));
            }
            writePicture(file, *picture, band);
            if (::testing::Test::HasFatalFailure()) return;
            fs::create_directories(w.services.home.path() / "cfg");
            const fs::path config = w.services.home.path() / "cfg" / OrvaneConfigLoader::kFileName;
            std::ofstream(config, std::ios::binary) << "background-image = " << file.string() << "\n";
            fs::last_write_time(config, fs::file_time_type::clock::now() + std::chrono::seconds(5));
            ASSERT_TRUE(qt_test::waitFor(
                [&] { return w.store->backgroundImageEnabled() && !w.store->backgroundImage().isNull(); }, 10000));
        }
        const std::string desktop = std::string(darkDesktop ? "dark desktop, " : "light desktop, ") +
                                    (!picture                     ? ""
                                     : *picture == qRgb(0, 0, 0) ? "black picture with a white band, "
                                                                 : "white picture, ");
        // The settings window beside it, on its Server page, themed with it.
        std::unique_ptr<SettingsWindow> settings;
        if (!picture) {
            w.defaults.setString("settingsPane", "server");
            w.settingsContext = std::make_unique<SettingsContext>(SettingsContext{
                *w.store, w.terminals, w.defaults, nullptr, w.services.home.path().string(), std::nullopt, "Orvane"});
            settings = std::make_unique<SettingsWindow>(*w.settingsContext);
            // Laid out as shown, drawn only when read.
            settings->setAttribute(Qt::WA_DontShowOnScreen);
            settings->show();
        }
        // Each theme comes in under the layout the last one ended with: a
        // view that took a new theme only when the layout changed would keep
        // the last theme's colours.
        std::vector<TabStripLayout> layouts{TabStripLayout::vertical, TabStripLayout::horizontal};
        for (const std::optional<std::string>& theme : themes) {
            w.store->previewTheme(theme);
            for (const TabStripLayout layout : layouts) {
                const std::string name = desktop + theme.value_or("no theme") +
                                         (layout == TabStripLayout::vertical ? ", sidebar" : ", top bar");
                SCOPED_TRACE(name);
                // Whatever a failed step left open is closed.
                w.store->setPaletteOpen(false);
                w.store->setSessionPickerOpen(false);
                w.store->setTabStripLayout(layout);
                settle(w);
                const QImage& shot = shotOf(*w.root);
                saveShot(shot, name);
                expectTextsStandOut(shot, *w.root);
                // The agent summary's three counts and its spinner were read,
                // and the unfocused and the exited panes' headers.
                const auto read = textWidgets(*w.root);
                for (const char* part : {"attention", "working", "done", "workingIcon"}) {
                    EXPECT_TRUE(std::any_of(read.begin(), read.end(), [&](const auto& widget) {
                        return widget.first->objectName() == QLatin1String(part);
                    })) << part;
                }
                for (const char* said : {"vim notes.md", "exited"}) {
                    EXPECT_TRUE(std::any_of(read.begin(), read.end(), [&](const auto& widget) {
                        return widget.second == QLatin1String(said);
                    })) << said;
                }
                // The overlays (the hidden pane's menu, the session picker, the
                // palette) are opaque and take nothing from a picture: they are
                // read without one, on the same desktop.
                if (layout == TabStripLayout::vertical && !picture) expectHiddenPaneMenuReads(*w.root);
                if (layout == TabStripLayout::horizontal && theme == themes.front() && !picture) {
                    expectTabPartsApart(*w.root);
                    // A window so narrow that the strip has less room than
                    // its tabs want, as notices beside it leave.
                    SCOPED_TRACE("squeezed");
                    w.window->resize(820, 760);
                    QTest::qWait(50);
                    expectTabPartsApart(*w.root);
                    const QImage& squeezed = shotOf(*w.root);
                    saveShot(squeezed, name + " squeezed");
                    expectTextsStandOut(squeezed, *w.root);
                    w.window->resize(1200, 760);
                    QTest::qWait(50);
                }
                // The session picker is drawn on its own glass wherever it
                // opens: read in the first layout of each theme, which
                // alternates.
                if (picture || layout != layouts.front()) continue;
                expectSessionPickerStandsOut(w, name);
            }
            std::reverse(layouts.begin(), layouts.end());
            if (picture) continue;
            const std::string name = desktop + theme.value_or("no theme");
            SCOPED_TRACE(name);
            expectPaletteScreensStandOut(w, name);
            if (settings) {
                expectSettingsStandOut(*settings, name);
                // The popup takes a theme's colours whatever the desktop,
                // and the desktop's without one: on a dark desktop it is
                // read without a theme.
                if (!darkDesktop || !theme) expectDirectoryPopupStandsOut(w, name);
            }
        }
    }
    if (themes.size() > 10)
        std::printf("%s desktop%s: %d readings under the floor over %zu themes\n", darkDesktop ? "dark" : "light",
                    !picture ? "" : *picture == qRgb(0, 0, 0) ? " over black" : " over white", readingsUnder(),
                    themes.size());
    QApplication::setCursorFlashTime(flash);
    QApplication::setPalette(before);
}

#ifndef ORVANE_CONTRAST_ON_THE_DESKTOP

TEST(WindowContrast, EveryTextStandsOutOnALightDesktop) { walkThemes(false, std::nullopt); }

TEST(WindowContrast, EveryTextStandsOutOnADarkDesktop) { walkThemes(true, std::nullopt); }

// The chrome's texts hold whatever a picture behind shows there: its black
// and its white.
TEST(WindowContrast, EveryTextStandsOutOverAPicture) {
    walkThemes(false, qRgb(0, 0, 0));
    walkThemes(false, qRgb(255, 255, 255));
}

#else

// In a real window on a dark desktop of its own (Qt's KDE desktop theme
// reading a dark colour scheme): its menus, popups and fields take what the
// desktop gives, as a user's would.
TEST(WindowContrastOnTheDesktop, EveryTextStandsOutOnADarkKdeDesktop) {
    ASSERT_LT(QApplication::palette().color(QPalette::Window).lightnessF(), 0.5)
        << "the desktop's colour scheme is not the dark one this test runs with";
    walkThemes(std::nullopt, std::nullopt);
}

#endif

#ifndef ORVANE_CONTRAST_ON_THE_DESKTOP

Rgba rgbaOf(QRgb c) {
    return Rgba{qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0, 1};
}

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
    for (const Case& c : {Case{false, "Nord", true}, Case{false, "Solarized Dark", true},
                          Case{true, "Solarized Light", false}}) {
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
        // Each button's title on its face, and on the face it has as the
        // default button (the one with the keys, tinted by the accent).
        for (QAbstractButton* button : box->buttons())
            for (const bool isDefault : {false, true}) {
                if (auto* push = qobject_cast<QPushButton*>(button); push && isDefault) push->setDefault(true);
                const QImage boxShot = shotOf(*box);
                const QRect face = QRect(button->mapTo(box, QPoint(0, 0)), button->size()).adjusted(6, 5, -6, -5);
                const ContrastReading title = readContrast(boxShot, face);
                EXPECT_GE(title.contrast, kContrastFloor)
                    << "the confirmation's button \"" << button->text().toStdString() << "\""
                    << (isDefault ? " as the default" : "") << ": " << QColor(title.text).name().toStdString()
                    << " on " << QColor(title.ground).name().toStdString();
            }
        box->reject();
        ASSERT_TRUE(qt_test::waitFor([&] { return !w.store->confirmCloseSession(); }));

        expectRenameFieldReads(w, c.darkTheme);
    }
    QApplication::setPalette(before);
}

#endif

}  // namespace
}  // namespace app
