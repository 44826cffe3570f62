// The settings window against the build's daemon in a temporary home (run
// it under xvfb-run): the time to its first drawn showing, the time to
// switch pages (made afresh and drawn), the main thread's processor time
// per theme previewed by the palette's theme mode over eight panes, and each
// background look of a 4000 x 3000 picture, in megapixels of input per
// second.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/release/bench/settings_bench [themes]
//
// With "themes" only the palette's theme previews are measured (to profile
// them alone).
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVariantAnimation>

#include <time.h>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <string_view>

#include "app/qt/client/daemon_client.h"
#include "app/qt/config/background_image_store.h"
#include "app/qt/finding/command_picker.h"
#include "app/qt/panes/pane_view.h"
#include "app/qt/settings/settings_page.h"
#include "app/qt/settings/settings_window.h"
#include "app/qt/shell/app_delegate.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/tests/daemon_process.h"
#include "tervix/view/terminal_view.h"

namespace {

using namespace app;

QImage picture() {
    QImage image(4000, 3000, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient ramp(0, 0, 4000, 3000);
    ramp.setColorAt(0, QColor(20, 40, 160));
    ramp.setColorAt(0.5, QColor(240, 160, 60));
    ramp.setColorAt(1, QColor(30, 200, 120));
    p.fillRect(image.rect(), ramp);
    return image;
}

void filters() {
    const BackgroundImageStore store("/nonexistent");
    const QImage source = picture();
    const double megapixels = 4000.0 * 3000.0 / 1e6;
    const std::pair<const char*, std::optional<BackgroundFilter>> looks[] = {
        {"dither (saved copy)", std::nullopt},
        {"floyd-steinberg", BackgroundFilter::floydSteinberg},
        {"atkinson", BackgroundFilter::atkinson},
        {"bayer", BackgroundFilter::bayer},
        {"pico-8", BackgroundFilter::pico8},
        {"c64", BackgroundFilter::c64},
    };
    for (const auto& [name, filter] : looks) {
        constexpr int kRuns = 5;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kRuns; ++i) {
            const auto out =
                filter ? store.dithered(source, *filter) : BackgroundImageStore::dither(source);
            if (!out) std::abort();
        }
        const double seconds = timer.nsecsElapsed() / 1e9 / kRuns;
        std::printf("background %-20s 4000x3000: %7.1f ms, %7.1f Mpixel/s\n", name, seconds * 1e3,
                    megapixels / seconds);
    }
}

// Processor time of the calling thread so far, in seconds.
double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Counts the paints of the window's content (its backdrop), of the pane
// cards and of the terminal views.
class PaintCount : public QObject {
  public:
    int window = 0;
    int cards = 0;
    int terminals = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        window += qobject_cast<RootView*>(watched) != nullptr;
        cards += qobject_cast<PaneView*>(watched) != nullptr;
        terminals += qobject_cast<tervix::TerminalView*>(watched) != nullptr;
        return false;
    }
};

constexpr int kSteps = 20;
constexpr int kPaceMs = 250;

// Runs `step` kSteps times at a person's pace (250 ms apart) and prints the
// main thread's processor time per step, all the repaints it caused
// included, less the same waits without a step, and how often the window's
// backdrop, the pane cards and the terminals were painted.
void measureSteps(const char* name, const std::function<void(int)>& step) {
    double idle = threadSeconds();
    for (int i = 0; i < kSteps; ++i)
        QTest::qWait(kPaceMs);
    idle = threadSeconds() - idle;
    PaintCount paints;
    qApp->installEventFilter(&paints);
    double busy = threadSeconds();
    for (int i = 0; i < kSteps; ++i) {
        step(i);
        QTest::qWait(kPaceMs);
    }
    busy = threadSeconds() - busy;
    qApp->removeEventFilter(&paints);
    std::printf(
        "%s: %.2f ms of main thread per step; per step %.1f window, %.1f pane card and %.1f "
        "terminal paints\n",
        name, (busy - idle) * 1e3 / kSteps, double(paints.window) / kSteps,
        double(paints.cards) / kSteps, double(paints.terminals) / kSteps);
}

// Down pressed in the palette's theme mode over eight panes, each press
// previewing the next theme on every pane; Up back through them without the
// background's ease; then the same previews asked of the store with the
// palette closed, which tells the palette's share.
void themeSteps(OrvaneApp& app) {
    Workspace& ws = app.workspace();
    for (int n = 1; n < 8; ++n) {
        ws.split(n % 2 ? Axis::horizontal : Axis::vertical);
        qt_test::waitFor([&] { return ws.tab().layout.panes().size() == std::size_t(n + 1); });
    }
    QTest::qWait(1000);  // the panes' entrances end
    ws.setPaletteOpen(true);
    CommandPicker* palette = nullptr;
    qt_test::waitFor([&] { return (palette = app.window().root().commandPicker()) != nullptr; });
    if (!palette) std::abort();
    QLineEdit* search = palette->searchField();
    QTest::keyClicks(search, QStringLiteral("Change Theme"));
    QTest::keyClick(search, Qt::Key_Return);
    QTest::qWait(500);
    const std::string panes = std::to_string(ws.tab().layout.panes().size()) + " panes";
    measureSteps(("palette theme step, " + panes).c_str(), [&](int) { QTest::keyClick(search, Qt::Key_Down); });
    // Back up through the same themes without the window background's ease:
    // what the step itself costs.
    QVariantAnimation* ease = app.window().root().backdropFade();
    const int easeMs = ease->duration();
    ease->setDuration(0);
    measureSteps(("palette theme step without the background's ease, " + panes).c_str(),
                 [&](int) { QTest::keyClick(search, Qt::Key_Up); });
    ease->setDuration(easeMs);
    ws.setPaletteOpen(false);
    QTest::qWait(500);
    const std::vector<ThemeListing> themes = ws.themes();
    measureSteps(("theme preview without the palette, " + panes).c_str(),
                 [&](int i) { ws.previewTheme(themes[std::size_t(i) % themes.size()].name); });
    ws.previewTheme(std::nullopt);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    e2e::TempDir home;
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    // The app's own themes, as built beside it.
    qputenv("ORVANE_RESOURCES", ORVANE_APP_DIR);
    const auto socket = home.path() / ".orvane/daemon.sock";
    e2e::DaemonProcess daemon(home.path(), socket);
    if (!daemon.waitAccepting()) return 1;
    DaemonClient client(socket.string(), e2e::daemonExe());
    OrvaneApp app(client, home.path().string());
    app.window().show();
    if (!QTest::qWaitForWindowExposed(&app.window())) return 1;
    qt_test::waitFor([&] { return app.workspace().tabs().size() == 1; });

    if (argc > 1 && std::string_view(argv[1]) == "themes") {
        themeSteps(app);
        return 0;
    }

    QElapsedTimer timer;
    timer.start();
    app.delegate().openSettings();
    auto* window = dynamic_cast<SettingsWindow*>(app.delegate().settingsWindow());
    if (!window || !QTest::qWaitForWindowExposed(window)) return 1;
    window->repaint();
    std::printf("settings window first showing: %.1f ms\n", timer.nsecsElapsed() / 1e6);

    constexpr int kRounds = 20;
    const auto panes = settingsPanes();
    timer.restart();
    int switches = 0;
    for (int round = 0; round < kRounds; ++round)
        for (const SettingsPaneInfo& info : panes) {
            if (info.pane == SettingsPane::integrations)
                continue;  // runs the tool, measured by its tests
            window->select(info.pane);
            window->repaint();
            QCoreApplication::processEvents();
            ++switches;
        }
    const double each = timer.nsecsElapsed() / 1e6 / switches;
    std::printf("settings page switch (made and drawn): %.2f ms each, %.0f switches/s\n", each,
                1000.0 / each);

    window->close();
    themeSteps(app);
    filters();
    return 0;
}
