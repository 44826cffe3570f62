// Unfocused (faded) panes in a real window (run under xvfb-run) against the
// real daemon in a temporary home. A faded terminal is drawn at its opacity
// over what lies under it; whatever path a frame takes to the window (rows
// moved in place, the underlay drawn by the view itself, the widgets under it
// painted by Qt), once output has stopped the window must show exactly what
// it shows after every widget has been drawn and painted again. Each case
// has a home, a daemon and an app of its own; the cases of one scale factor
// run in one process, started by the test with that factor (Qt takes it
// once, at start).
#include <QApplication>
#include <QByteArrayList>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/core/finding/go_directory.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/panes/pane_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/pane_screen.h"
#include "app/qt/workspace/workspace.h"
#include "app/tests/daemon_process.h"
#include "tervix/view/driver/paint_turns.h"
#include "tervix/view/input/terminal_scroller.h"
#include "tools/screen_text.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using qt_test::terminalOf;
using qt_test::waitFor;

constexpr const char* kCaseVariable = "ORVANE_FADED_CASE";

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
};

// The app with its panes, and what a case does to them.
struct Scene {
    Home home;
    e2e::DaemonProcess daemon{home.dir.path(), home.socket()};
    std::unique_ptr<DaemonClient> client;
    std::unique_ptr<OrvaneApp> app;
    // Tiled panes from left to right, top to bottom; the first has the focus.
    std::vector<std::string> panes;
    int configStep = 0;

    MainWindow& window() { return app->window(); }
    Workspace& ws() { return app->workspace(); }
    SplitLayoutView& layout() { return window().root().layoutView(); }
    PaneTerminalView* view(const std::string& pane) {
        for (PaneTerminalView* v : window().findChildren<PaneTerminalView*>()) {
            auto* container = qobject_cast<TerminalContainer*>(v->parentWidget());
            auto* paneView =
                container ? qobject_cast<PaneView*>(container->parentWidget()) : nullptr;
            if (paneView && paneView->id() == pane) return v;
        }
        return nullptr;
    }
    PaneView* paneView(const std::string& pane) {
        for (PaneView* v : window().findChildren<PaneView*>())
            if (v->id() == pane && v->isVisible()) return v;
        return nullptr;
    }

    void writeConfig(const std::string& text) {
        fs::create_directories(home.config().parent_path());
        std::ofstream(home.config(), std::ios::binary) << text;
        fs::last_write_time(home.config(),
                            fs::file_time_type::clock::now() + std::chrono::seconds(++configStep));
    }

    // Starts the app with `count` tiled panes side by side (the last one
    // split down), the first one focused, every shell at its prompt.
    bool start(int count, bool dark = false) {
        // A blinking caret would differ between two pictures.
        writeConfig("cursor-style-blink = false\n");
        if (!daemon.waitAccepting()) return false;
        client = std::make_unique<DaemonClient>(home.socket().string(), e2e::daemonExe());
        app = std::make_unique<OrvaneApp>(*client, home.dir.path().string());
        if (dark) ws().setAppearance(AppearanceMode::dark);
        window().resize(1100, 700);
        window().show();
        window().activateWindow();
        if (!QTest::qWaitForWindowActive(&window())) return false;
        if (!waitFor([&] { return ws().tabs().size() == 1 && !ws().tab().focus.empty(); }))
            return false;
        panes = {ws().tab().focus};
        for (int n = 1; n < count; ++n) {
            const std::size_t before = ws().tab().layout.panes().size();
            ws().split(n == 1 ? Axis::horizontal : Axis::vertical);
            if (!waitFor([&] { return ws().tab().layout.panes().size() == before + 1; }))
                return false;
            panes.push_back(ws().tab().focus);
        }
        for (const std::string& pane : panes)
            if (!waitFor([&] { return view(pane) && shellReady(pane); })) return false;
        ws().focus(panes.front());
        if (!waitFor([&] { return QApplication::focusWidget() == view(panes.front()); }))
            return false;
        return quiet();
    }

    bool shellReady(const std::string& pane) {
        return isKnownShell(ws().foregroundProcess(pane).value_or("")) &&
               paneText(pane).find_first_not_of(" \n") != std::string::npos;
    }
    std::string paneText(const std::string& pane) {
        PaneTerminalView* v = view(pane);
        if (!v) return {};
        auto& t = *v->TerminalView::terminal();
        return t.terminalLock().withLock([&] { return tools::screenText(t, true); });
    }
    tervix::TerminalDimensions grid(const std::string& pane) {
        return view(pane)->terminalDimensions();
    }

    // Output straight into a pane's terminal view, as the daemon's would come.
    void feed(const std::string& pane, const std::string& bytes) {
        PaneTerminalView* v = view(pane);
        v->feed(std::string_view(bytes));
        v->waitFed();
    }

    // Until nothing has been drawn for a while and no paint waits: output has
    // stopped and every frame it made is on screen.
    bool quiet() {
        const auto renders = [&] {
            std::int64_t sum = 0;
            for (PaneTerminalView* v : window().findChildren<PaneTerminalView*>())
                sum += v->diagnostics().renders;
            return sum;
        };
        QElapsedTimer calm;
        calm.start();
        std::int64_t last = renders();
        return waitFor(
            [&] {
                const std::int64_t now = renders();
                if (now != last || tervix::PaintTurns::shared().turnUnderWay() ||
                    tervix::PaintTurns::shared().waiting() > 0) {
                    last = now;
                    calm.restart();
                }
                return calm.elapsed() > 500;
            },
            30000);
    }

    QImage shot() {
        QCoreApplication::processEvents();
        QImage image = window()
                           .screen()
                           ->grabWindow(window().winId())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
        // Device pixels throughout.
        image.setDevicePixelRatio(1);
        // The carets: a focused window's is filled, and which window has the
        // keyboard is not the test's to say.
        const double scale = window().devicePixelRatioF();
        QPainter p(&image);
        for (PaneTerminalView* v : window().findChildren<PaneTerminalView*>()) {
            const QWidget* caret = v->caretView();
            if (!caret || !v->isVisible()) continue;
            const QRectF at(QPointF(caret->mapTo(&window(), QPoint(0, 0))) * scale,
                            QSizeF(caret->size()) * scale);
            p.fillRect(at.toAlignedRect().adjusted(-2, -2, 2, 2), Qt::magenta);
        }
        return image;
    }

    // Every terminal's frame drawn again from its screen and every widget
    // painted again: what the window shows without anything left over.
    QImage repaintedShot() {
        for (PaneTerminalView* v : window().findChildren<PaneTerminalView*>())
            v->setCustomBlockGlyphs(v->customBlockGlyphs());
        EXPECT_TRUE(quiet());
        window().repaint();
        EXPECT_TRUE(quiet());
        return shot();
    }
};

void save(const QImage& image, const std::string& name) {
    const QString dir = QString::fromUtf8(ORVANE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    image.save(dir + QStringLiteral("/faded-") + QString::fromStdString(name) +
               QStringLiteral(".png"));
}

// Pixels that differ by more than 2 in a channel; their bounds.
int differing(const QImage& a, const QImage& b, QRect& bounds) {
    if (a.size() != b.size()) return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (std::abs(qRed(p[x]) - qRed(q[x])) > 2 ||
                std::abs(qGreen(p[x]) - qGreen(q[x])) > 2 ||
                std::abs(qBlue(p[x]) - qBlue(q[x])) > 2) {
                ++count;
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return count;
}

// Once output has stopped, the window shows what it shows after a full
// repaint; the pictures are saved under `name`.
void expectAsRepainted(Scene& s, const std::string& name) {
    ASSERT_TRUE(s.quiet());
    const QImage shown = s.shot();
    const QImage repainted = s.repaintedShot();
    QRect bounds;
    const int count = differing(shown, repainted, bounds);
    save(shown, name);
    if (count > 0) save(repainted, name + "-repainted");
    EXPECT_EQ(count, 0) << name << ": in " << bounds.x() << "," << bounds.y() << " "
                        << bounds.width() << "x" << bounds.height() << " of " << shown.width()
                        << "x" << shown.height();
}

std::string longLine(int n, int cols) {
    std::string line = "LONG " + std::to_string(1000 + n).substr(1) + " ";
    while (int(line.size()) < cols - 1)
        line += char('a' + (line.size() + n) % 26);
    return line;
}

// Fills every row of the pane with a long line, the cursor left on the last.
void fill(Scene& s, const std::string& pane) {
    const int rows = s.grid(pane).rows, cols = s.grid(pane).cols;
    std::string text = "\x1b[H\x1b[2J";
    for (int r = 1; r <= rows; ++r)
        text += "\x1b[" + std::to_string(r) + ";1H" + longLine(r, cols);
    s.feed(pane, text);
}

// Short text written into rows [first, last] (from 1).
std::string shortRows(int first, int last) {
    std::string text;
    for (int r = first; r <= last; ++r)
        text += "\x1b[" + std::to_string(r) + ";1Hshort" + std::to_string(r);
    return text;
}

// Rows of an unfocused pane moved up by `move` (given the pane's rows),
// then short text written into the first half of the freed rows: the rest
// shows what the move left.
void rowsMovedUp(Scene& s, const std::function<std::string(int rows)>& move,
                 const std::function<std::pair<int, int>(int rows)>& freed) {
    const std::string pane = s.panes[1];
    fill(s, pane);
    ASSERT_TRUE(s.quiet());
    const int rows = s.grid(pane).rows;
    s.feed(pane, move(rows));
    ASSERT_TRUE(s.quiet());
    const auto [first, last] = freed(rows);
    s.feed(pane, shortRows(first, first + (last - first) / 2));
}

// Lines as a busy program prints them: long ones, a blank one after every
// fourth.
std::string busyLines(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) {
        char line[200];
        std::snprintf(line, sizeof line, "line %03d %0100d END\r\n", i, 0);
        text += line;
        if (i % 4 == 0) text += "\r\n";
    }
    return text;
}

// The floating pane: the last tiled pane floated, the first one focused again.
PaneView* floatLast(Scene& s, std::vector<double> frame) {
    const std::string pane = s.panes.back();
    s.ws().focus(pane);
    EXPECT_TRUE(waitFor([&] { return s.ws().tab().focus == pane; }));
    s.ws().toggleFloating();
    EXPECT_TRUE(waitFor([&] { return !s.ws().tab().floating.empty(); }));
    s.ws().floatPane(pane, frame);
    EXPECT_TRUE(waitFor([&] {
        return !s.ws().tab().floating.empty() && s.ws().tab().floating.front().frame == frame;
    }));
    s.ws().focus(s.panes.front());
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == s.view(s.panes.front()); }));
    PaneView* floating = nullptr;
    EXPECT_TRUE(waitFor([&] {
        floating = s.paneView(pane);
        return floating && floating->role() == PaneRole::floating;
    }));
    return floating;
}

// Drags the floating pane by its header in 30 steps of 12 points, while
// `busy` (if any) prints.
void dragFloating(Scene& s, PaneView& floating, const std::string& busy) {
    int printed = 0;
    for (int step = 1; step <= 30; ++step) {
        floating.move(QPointF(-12.0 * step, 4.0 * step), false);
        if (!busy.empty()) {
            s.feed(busy, busyLines(printed, 2));
            printed += 2;
        }
        QTest::qWait(20);
    }
    floating.move(QPointF(-12.0 * 30, 4.0 * 30), true);
}

// A floating pane dragged over an unfocused pane, which prints meanwhile if
// `busy`.
void floatDraggedOver(Scene& s, bool busy) {
    ASSERT_TRUE(s.start(3, true));
    for (const std::string& pane : s.panes)
        fill(s, pane);
    PaneView* floating = floatLast(s, {0.55, 0.1, 0.4, 0.5});
    ASSERT_NE(floating, nullptr);
    ASSERT_TRUE(s.quiet());
    dragFloating(s, *floating, busy ? s.panes[1] : std::string());
}

// A picture, a different one for each `seed`: colours that change along
// both edges, so no two rows or columns of it are alike.
void writePicture(const fs::path& path, int seed) {
    QImage picture(640, 400, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y,
                             qRgb((x * (seed + 1) / 3) % 256, (y * (seed + 2) / 2) % 256,
                                  ((x + y) * (seed + 3) / 5) % 256));
    ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
}

// Until the store holds a background picture other than the one of cache
// key `before` (0 for none).
bool pictureChangedFrom(Scene& s, qint64 before) {
    return waitFor([&] {
        const QImage& shown = s.ws().backgroundImage();
        return !shown.isNull() && shown.cacheKey() != before;
    });
}

// While the unfocused panes are idle, a background picture is set in the
// configuration file, swapped for another, then given a filter: after each
// the window must show what a full repaint shows.
void pictureChangedUnderIdlePanes(Scene& s, int count, bool dark) {
    const fs::path first = s.home.dir.path() / "bg.png";
    const fs::path second = s.home.dir.path() / "other.png";
    writePicture(first, 0);
    writePicture(second, 1);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(s.start(count, dark));
    // The left pane idle and unfocused, as a person leaves it.
    s.ws().focus(s.panes.back());
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == s.view(s.panes.back()); }));
    for (const std::string& pane : s.panes)
        fill(s, pane);
    ASSERT_TRUE(s.quiet());
    const std::string blink = "cursor-style-blink = false\n";
    const std::vector<std::pair<const char*, std::string>> steps{
        {"set", blink + "background-image = ~/bg.png\n"},
        {"swapped", blink + "background-image = ~/other.png\n"},
        {"filtered",
         blink + "background-image = ~/other.png\nbackground-image-filter = atkinson\n"},
    };
    for (const auto& [step, config] : steps) {
        SCOPED_TRACE(step);
        const QImage& shown = s.ws().backgroundImage();
        const qint64 before = shown.isNull() ? 0 : shown.cacheKey();
        s.writeConfig(config);
        ASSERT_TRUE(pictureChangedFrom(s, before));
        expectAsRepainted(s, std::string("picture-") + step + (dark ? "-dark" : ""));
    }
}

struct Case {
    const char* name;
    // QT_SCALE_FACTOR of the app.
    const char* scale;
    std::function<void(Scene&)> run;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all{
        {"start-at-scale-2", "2",
         [](Scene& s) {
             ASSERT_TRUE(s.start(3));
             for (const std::string& pane : s.panes)
                 fill(s, pane);
             ASSERT_TRUE(s.quiet());
             s.window().resize(1000, 640);
         }},
        {"start-at-scale-1.5", "1.5",
         [](Scene& s) {
             ASSERT_TRUE(s.start(3));
             for (const std::string& pane : s.panes)
                 fill(s, pane);
             ASSERT_TRUE(s.quiet());
             s.window().resize(1000, 640);
         }},
        {"padding-and-radius", "1",
         [](Scene& s) {
             ASSERT_TRUE(s.start(2));
             for (const std::string& pane : s.panes)
                 fill(s, pane);
             ASSERT_TRUE(s.quiet());
             s.writeConfig(
                 "cursor-style-blink = false\npane-padding = 0\npane-corner-radius = 40\n");
             ASSERT_TRUE(waitFor([&] { return s.ws().style().paneCornerRadius == 40; }));
         }},
        {"padding-alone", "1",
         [](Scene& s) {
             ASSERT_TRUE(s.start(2));
             for (const std::string& pane : s.panes)
                 fill(s, pane);
             ASSERT_TRUE(s.quiet());
             s.writeConfig("cursor-style-blink = false\npane-padding = 0\n");
             ASSERT_TRUE(waitFor([&] { return s.ws().style().panePadding == 0.0; }));
         }},
        {"float-dragged-over-idle-pane", "1", [](Scene& s) { floatDraggedOver(s, false); }},
        {"float-dragged-over-busy-pane", "1", [](Scene& s) { floatDraggedOver(s, true); }},
        {"float-dragged-over-busy-pane-at-scale-1.5", "1.5",
         [](Scene& s) { floatDraggedOver(s, true); }},
        {"printing-under-a-float-at-scale-1.5", "1.5",
         [](Scene& s) {
             ASSERT_TRUE(s.start(3));
             for (const std::string& pane : s.panes)
                 fill(s, pane);
             ASSERT_NE(floatLast(s, {0.4, 0.3, 0.4, 0.4}), nullptr);
             ASSERT_TRUE(s.quiet());
             for (int n = 0; n < 40; ++n) {
                 s.feed(s.panes[1], busyLines(n * 3, 3));
                 QTest::qWait(15);
             }
         }},
        {"picture-set-swapped-and-filtered", "1",
         [](Scene& s) { pictureChangedUnderIdlePanes(s, 2, false); }},
        {"picture-set-swapped-and-filtered-dark", "1",
         [](Scene& s) { pictureChangedUnderIdlePanes(s, 4, true); }},
        {"float-over-text-at-scale-1.75", "1.75",
         [](Scene& s) {
             ASSERT_TRUE(s.start(3));
             for (const std::string& pane : s.panes)
                 fill(s, pane);
             PaneView* floating = floatLast(s, {0.3, 0.2, 0.45, 0.5});
             ASSERT_NE(floating, nullptr);
             // At this scale the window's device pixels repeat every four
             // points: the pane is held at each of four places a point
             // apart, and it and every widget on it repaint on their own,
             // as a title, a status icon or a hovered button does.
             for (int step = 0; step < 4; ++step) {
                 floating->move(QPointF(0, step), false);
                 ASSERT_TRUE(s.quiet());
                 QList<QWidget*> widgets = floating->findChildren<QWidget*>();
                 widgets.prepend(floating);
                 for (QWidget* w : widgets)
                     if (w->isVisible() && !qobject_cast<PaneTerminalView*>(w)) w->repaint();
                 expectAsRepainted(s, "float-over-text-" + std::to_string(step));
             }
             floating->move(QPointF(0, 3), true);
         }},
        {"dl-in-a-region", "1",
         [](Scene& s) {
             ASSERT_TRUE(s.start(2));
             rowsMovedUp(
                 s,
                 [](int rows) {
                     return "\x1b[1;" + std::to_string(rows - 2) + "r\x1b[1;1H\x1b[" +
                            std::to_string(rows / 2) + "M\x1b[r";
                 },
                 [](int rows) {
                     return std::pair{rows - 2 - rows / 2 + 1, rows - 2};
                 });
         }},
        {"su-in-a-region", "1",
         [](Scene& s) {
             ASSERT_TRUE(s.start(2));
             rowsMovedUp(
                 s,
                 [](int rows) {
                     return "\x1b[1;" + std::to_string(rows - 2) + "r\x1b[" +
                            std::to_string(rows / 2) + "S\x1b[r";
                 },
                 [](int rows) {
                     return std::pair{rows - 2 - rows / 2 + 1, rows - 2};
                 });
         }},
        {"su-without-a-region", "1",
         [](Scene& s) {
             ASSERT_TRUE(s.start(2));
             rowsMovedUp(
                 s, [](int) { return std::string("\x1b[S"); },
                 [](int rows) {
                     return std::pair{rows, rows};
                 });
         }},
        {"newlines-at-a-regions-bottom", "1",
         [](Scene& s) {
             ASSERT_TRUE(s.start(2));
             rowsMovedUp(
                 s,
                 [](int rows) {
                     return "\x1b[1;" + std::to_string(rows - 2) + "r\x1b[" +
                            std::to_string(rows - 2) + ";1H" +
                            std::string(std::size_t(rows / 3), '\n') + "\x1b[r";
                 },
                 [](int rows) {
                     return std::pair{rows - 2 - rows / 3 + 1, rows - 2};
                 });
         }},
        {"wheel-back-to-the-bottom", "1",
         [](Scene& s) {
             ASSERT_TRUE(s.start(2));
             const std::string pane = s.panes[1];
             s.feed(pane, busyLines(0, 160));
             ASSERT_TRUE(s.quiet());
             PaneTerminalView* v = s.view(pane);
             const QPointF at(v->width() / 2.0, v->height() / 2.0);
             for (int notch : {1, 1, 1, -1, -1, -1}) {
                 QWheelEvent wheel(at, v->mapToGlobal(at), QPoint(), QPoint(0, 120 * notch),
                                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                 QApplication::sendEvent(v, &wheel);
                 ASSERT_TRUE(s.quiet());
             }
             // The overlay scroller the wheel showed fades out by itself.
             ASSERT_TRUE(waitFor([&] { return v->inputController().scroller().isHidden(); }));
         }},
    };
    return all;
}

// One case in the process started for its scale (FadedPanesWindowCase.<name>,
// registered by main for each name the process was given).
class FadedPanesWindowCase : public ::testing::Test {
  public:
    explicit FadedPanesWindowCase(const Case* c) : case_(c) {}
    void TestBody() override {
        ASSERT_NE(case_, nullptr) << "no such case";
        Scene scene;
        case_->run(scene);
        if (HasFatalFailure()) return;
        ASSERT_LT(scene.window().findChild<PaneTerminalView*>()->contentOpacity(), 2.0);
        expectAsRepainted(scene, case_->name);
    }

  private:
    const Case* case_;
};

// The cases named in ORVANE_FADED_CASE (comma-separated), each a test of
// this process.
void registerChosenCases(const QByteArray& chosen) {
    for (const QByteArray& name : chosen.split(',')) {
        const Case* found = nullptr;
        for (const Case& c : cases())
            if (name == c.name) found = &c;
        ::testing::RegisterTest("FadedPanesWindowCase", name.constData(), nullptr, nullptr,
                                __FILE__, __LINE__,
                                [found]() -> ::testing::Test* {
                                    return new FadedPanesWindowCase(found);
                                });
    }
}

// Every case in a process of its scale, with the other cases of that scale;
// with ORVANE_FADED_PART set to "k/n", only every n-th case from the k-th
// on, so that the table runs as n tests side by side.
TEST(FadedPanesWindow, OnceOutputStopsTheWindowShowsWhatAFullRepaintShows) {
    int part = 1, parts = 1;
    if (const QString given = qEnvironmentVariable("ORVANE_FADED_PART"); !given.isEmpty()) {
        const QStringList numbers = given.split(QLatin1Char('/'));
        ASSERT_EQ(numbers.size(), 2) << given.toStdString();
        part = numbers[0].toInt();
        parts = numbers[1].toInt();
        ASSERT_TRUE(parts >= 1 && part >= 1 && part <= parts) << given.toStdString();
    }
    // The part's cases by scale, in the table's order.
    std::vector<std::pair<std::string, QByteArrayList>> byScale;
    for (std::size_t index = 0; index < cases().size(); ++index) {
        if (int(index % std::size_t(parts)) != part - 1) continue;
        const Case& c = cases()[index];
        auto scale = std::find_if(byScale.begin(), byScale.end(),
                                  [&](const auto& s) { return s.first == c.scale; });
        if (scale == byScale.end()) scale = byScale.insert(byScale.end(), {c.scale, {}});
        scale->second.push_back(c.name);
    }
    for (const auto& [scale, names] : byScale) {
        const QByteArray chosen = names.join(',');
        SCOPED_TRACE(chosen.toStdString());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kCaseVariable), QString::fromLatin1(chosen));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromStdString(scale));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=FadedPanesWindowCase.*")});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForFinished(180000 * int(names.size())));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    }
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // A process started for a scale runs the cases it was given; the test's
    // runs every case in such a process.
    if (const QByteArray chosen = qgetenv(app::kCaseVariable); !chosen.isEmpty())
        app::registerChosenCases(chosen);
    else
        ::testing::GTEST_FLAG(filter) = "FadedPanesWindow.*";
    return RUN_ALL_TESTS();
}
