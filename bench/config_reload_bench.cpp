// From saving the configuration file to the repainted window: the app
// against the build's daemon in a temporary home (run it under xvfb-run),
// its file saved again and again with another pane gap and background, and
// the time until the window has painted the new look. The kernel tells the
// app of each save, which it reads a twentieth of a second later (a save
// written in steps is then whole), so the figure is that plus the reload and
// the repaint; it prints each save, the median and the mean.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/release/bench/config_reload_bench [saves]
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "app/qt/client/daemon_client.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/workspace/workspace.h"
#include "app/tests/daemon_process.h"

namespace {

namespace fs = std::filesystem;

// Notes the first paint of the window's content after it is armed.
class PaintWatch : public QObject {
  public:
    bool armed = false;
    bool painted = false;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (armed && event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int saves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    app::e2e::TempDir home;
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    qunsetenv("XDG_CONFIG_HOME");
    const fs::path config = home.path() / ".config/config.orvane";
    fs::create_directories(config.parent_path());
    const fs::path socket = home.path() / ".orvane/daemon.sock";
    app::e2e::DaemonProcess daemon(home.path(), socket);
    if (!daemon.waitAccepting()) {
        std::fprintf(stderr, "the daemon did not start\n");
        return 1;
    }
    app::DaemonClient client(socket.string(), app::e2e::daemonExe());
    app::OrvaneApp app(client, home.path().string());
    app.window().resize(1000, 620);
    app.window().show();
    if (!QTest::qWaitForWindowExposed(&app.window()) ||
        !app::qt_test::waitFor([&] { return !app.workspace().tab().focus.empty(); })) {
        std::fprintf(stderr, "the window showed no pane\n");
        return 1;
    }
    QTest::qWait(500);

    PaintWatch watch;
    app.window().root().installEventFilter(&watch);
    bool reloaded = false;
    QObject::connect(&app.workspace(), &app::Workspace::configChanged, [&] {
        reloaded = true;
        watch.armed = true;
    });
    std::vector<double> ms;
    for (int i = 0; i < saves; ++i) {
        // Saves at uneven times, as a person's come.
        QTest::qWait(137 * (i % 7) + 50);
        reloaded = watch.armed = watch.painted = false;
        const int gap = i % 2 ? 24 : 12;
        char background[16];
        std::snprintf(background, sizeof background, "%06x", (0x101820 + (i % 64) * 0x010101) & 0xFFFFFF);
        QElapsedTimer timer;
        timer.start();
        std::ofstream(config, std::ios::binary) << "pane-gap = " << gap << "\nbackground = #" << background << "\n";
        if (!app::qt_test::waitFor([&] { return reloaded && watch.painted; }, 5000)) {
            std::fprintf(stderr, "save %d: no repaint within 5 s\n", i + 1);
            return 1;
        }
        ms.push_back(timer.nsecsElapsed() / 1e6);
        std::printf("save %2d: repainted after %7.1f ms\n", i + 1, ms.back());
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
    std::printf("saves %zu  median %.1f ms  mean %.1f ms  min %.1f ms  max %.1f ms  (%.2f saves/s)\n", ms.size(),
                sorted[sorted.size() / 2], mean, sorted.front(), sorted.back(), 1000.0 / mean);
    return 0;
}
