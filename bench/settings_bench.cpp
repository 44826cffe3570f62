// The settings window against the build's daemon in a temporary home (run
// it under xvfb-run): the time to its first drawn showing, the time to
// switch pages (made afresh and drawn), and each background look of a
// 4000 x 3000 picture, in megapixels of input per second.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/release/bench/settings_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cstdio>
#include <cstdlib>

#include "app/qt/shell/app_delegate.h"
#include "app/qt/config/background_image_store.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/settings/settings_page.h"
#include "app/qt/settings/settings_window.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/tests/daemon_process.h"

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

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    e2e::TempDir home;
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    const auto socket = home.path() / ".orvane/daemon.sock";
    e2e::DaemonProcess daemon(home.path(), socket);
    if (!daemon.waitAccepting()) return 1;
    DaemonClient client(socket.string(), e2e::daemonExe());
    OrvaneApp app(client, home.path().string());
    app.window().show();
    if (!QTest::qWaitForWindowExposed(&app.window())) return 1;
    qt_test::waitFor([&] { return app.workspace().tabs().size() == 1; });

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

    filters();
    return 0;
}
