// The desktop app against the build's daemon in a temporary home (run it
// under xvfb-run): the time from the app's start to its first drawn pane,
// then a 64 MiB `cat` in that pane beside the same `cat` in the terminal
// view that tervix-term shows, at the same size in the same run: MB/s and
// the frames each drew per second.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/release/bench/app_bench [MiB]
//
// The app runs in this process (the same classes as the `Orvane`
// executable), so the start time counts from before its QApplication to the
// first paint of the pane's terminal; the daemon is already running, as it
// is when the app is started again.
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/qt/client/daemon_client.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/workspace/workspace.h"
#include "app/tests/daemon_process.h"
#include "tervix/view/local_process_terminal_view.h"
#include "tervix/view/terminal_default_colours.h"
#include "tools/screen_text.h"

namespace {

std::size_t catBytes = 64u << 20;
constexpr int kLimitMs = 600000;

// Lines of mixed text and colour changes, like a busy build log.
bool writeBuildLog(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::string line;
    std::size_t written = 0;
    for (int n = 0; written < catBytes; ++n) {
        line = "\x1b[32m" + std::to_string(n) + "\x1b[0m compiling src/module_" + std::to_string(n % 97) +
               ".cpp with -O2 -Wall -Wextra and friends\r\n";
        if (written + line.size() > catBytes) line.resize(catBytes - written);
        out << line;
        written += line.size();
    }
    return bool(out.flush());
}

bool runUntil(const std::function<bool()>& done, int limitMs = kLimitMs) {
    return app::qt_test::waitFor(done, limitMs);
}

app::PaneTerminalView* paneTerminal(app::MainWindow& window, const std::string& pane) {
    app::PaneView* view = window.root().layoutView().paneView(pane);
    auto* container = view ? dynamic_cast<app::TerminalContainer*>(view->terminalArea()) : nullptr;
    return container ? container->view() : nullptr;
}

bool screenShows(app::PaneTerminalView& view, const std::string& text) {
    tervix::Terminal& t = *view.TerminalView::terminal();
    return t.terminalLock().withLock([&] { return tools::screenText(t).find(text) != std::string::npos; });
}

class CatEnded final : public tervix::LocalProcessTerminalViewDelegate {
  public:
    bool done = false;
    void sizeChanged(tervix::TerminalView&, int, int) override {}
    void setTerminalTitle(tervix::TerminalView&, const std::string&) override {}
    void hostCurrentDirectoryUpdate(tervix::TerminalView&, const std::optional<std::string>&) override {}
    void processTerminated(tervix::TerminalView&, std::optional<int>) override { done = true; }
};

struct CatRun {
    double seconds = 0;
    std::int64_t frames = 0;
};

void print(const char* what, const CatRun& run) {
    const double mb = catBytes / 1e6;
    std::printf("%-40s %8.1f MB/s %8.1f frames/s  (%lld frames in %.2f s)\n", what, mb / run.seconds,
                run.frames / run.seconds, static_cast<long long>(run.frames), run.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1) {
        const long mib = std::strtol(argv[1], nullptr, 10);
        if (mib < 1 || mib > 4096) {
            std::fprintf(stderr, "usage: app_bench [MiB of the cat, 1 to 4096; 64 when not given]\n");
            return 2;
        }
        catBytes = std::size_t(mib) << 20;
    }
    app::e2e::TempDir home;
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    const std::filesystem::path socket = home.path() / ".orvane/daemon.sock";
    app::e2e::DaemonProcess daemon(home.path(), socket);
    if (!daemon.waitAccepting()) {
        std::fprintf(stderr, "app_bench: the daemon does not accept connections\n");
        return 1;
    }
    const std::string file = (home.path() / "build.log").string();
    if (!writeBuildLog(file)) {
        std::fprintf(stderr, "app_bench: cannot write %s\n", file.c_str());
        return 1;
    }

    const auto started = std::chrono::steady_clock::now();
    QApplication application(argc, argv);
    app::DaemonClient client(socket.string(), app::e2e::daemonExe());
    app::OrvaneApp orvane(client, home.path().string());
    app::MainWindow& window = orvane.window();
    window.resize(1100, 700);
    window.show();
    app::Workspace& ws = orvane.workspace();
    app::PaneTerminalView* pane = nullptr;
    const bool drawn = runUntil(
        [&] {
            if (ws.tabs().empty() || ws.tab().focus.empty()) return false;
            pane = paneTerminal(window, ws.tab().focus);
            return pane && pane->diagnostics().renders > 0;
        },
        30000);
    if (!drawn) {
        std::fprintf(stderr, "app_bench: no pane was drawn\n");
        return 1;
    }
    const double startMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::printf("%-40s %8.1f ms\n", "app start to first drawn pane", startMs);

    const QSize size = pane->size();
    const std::int64_t framesBefore = pane->diagnostics().frames;
    QElapsedTimer timer;
    timer.start();
    // The marker is computed by the shell, so the echoed command line never matches it.
    pane->send("cat " + file + "; echo cat-$((6*7))-done\r");
    if (!runUntil([&] { return screenShows(*pane, "cat-42-done"); })) {
        tervix::Terminal& t = *pane->TerminalView::terminal();
        const std::string screen = t.terminalLock().withLock([&] { return tools::screenText(t); });
        std::fprintf(stderr, "app_bench: the cat in the pane did not end; its screen:\n%s\n", screen.c_str());
        return 1;
    }
    const CatRun inPane{timer.nsecsElapsed() / 1e9, pane->diagnostics().frames - framesBefore};

    // tervix-term's window: the local process view alone, at the pane's size.
    QMainWindow term;
    auto* view = new tervix::LocalProcessTerminalView(QSize(0, 0), tervix::TerminalView::defaultFont(),
                                                      tervix::TerminalOptions{}, &term);
    tervix::useTerminalDefaultColours(*view);
    term.setCentralWidget(view);
    term.resize(size);
    auto ended = std::make_shared<CatEnded>();
    view->setProcessDelegate(ended);
    term.show();
    runUntil([&] { return view->diagnostics().renders > 0; }, 5000);
    const std::int64_t termFramesBefore = view->diagnostics().frames;
    timer.restart();
    view->startProcess("/bin/cat", {file});
    if (!runUntil([&] { return ended->done; })) {
        std::fprintf(stderr, "app_bench: the cat in tervix-term's view did not end\n");
        return 1;
    }
    const CatRun inTerm{timer.nsecsElapsed() / 1e9, view->diagnostics().frames - termFramesBefore};

    const std::string what = ", cat " + std::to_string(catBytes >> 20) + " MiB";
    print(("app pane (daemon)" + what).c_str(), inPane);
    print(("tervix-term view" + what).c_str(), inTerm);
    std::printf("%-40s %8.0f %% of tervix-term's MB/s\n", "app pane", 100.0 * inTerm.seconds / inPane.seconds);
    std::remove(file.c_str());
    return 0;
}
