// A 64 MiB `cat` through the local process view in a window (run it under
// xvfb-run, or on the offscreen platform), beside the same `cat` through
// the headless terminal in the same run: MB/s for both, the view's share of
// the headless figure, and the frames the view drew per second.
//
//   xvfb-run -a build/release/bench/view_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tervix/host/headless_terminal.h"
#include "tervix/view/local_process_terminal_view.h"

namespace {

// 64 MiB is 67,108,864 bytes. main divides this by 1e6, so the printed rates are in decimal
// megabytes, about 67.1 for each run.
constexpr std::size_t fileBytes = 64u << 20;

// Lines of mixed text and colour changes, like a busy build log.
std::string makeCorpus() {
    char path[] = "/tmp/tervix-view-bench-XXXXXX";
    // mkstemp creates the file and overwrites the X's in path with the name it chose, which the
    // stream then reopens and the caller receives. An empty string tells main that no file could
    // be created.
    const int fd = ::mkstemp(path);
    if (fd < 0) return {};
    ::close(fd);
    std::ofstream out(path, std::ios::binary);
    std::string line;
    std::size_t written = 0;
    for (int n = 0; written < fileBytes; ++n) {
        line = "\x1b[32m" + std::to_string(n) + "\x1b[0m compiling src/module_" +
               std::to_string(n % 97) + ".cpp with -O2 -Wall -Wextra and friends\r\n";
        // Cuts the last line so that the file is exactly fileBytes long, the size the rates are
        // worked out from. The file may therefore end inside a colour sequence or without a line
        // end.
        if (written + line.size() > fileBytes) line.resize(fileBytes - written);
        out << line;
        written += line.size();
    }
    return path;
}

class Ended final : public tervix::LocalProcessTerminalViewDelegate {
  public:
    bool done = false;
    void sizeChanged(tervix::TerminalView&, int, int) override {}
    void setTerminalTitle(tervix::TerminalView&, const std::string&) override {}
    void hostCurrentDirectoryUpdate(tervix::TerminalView&, const std::optional<std::string>&) override {}
    // Ends the exec() loop in main. The flag tells this end from the loop stopping for another
    // reason, such as the window being closed; the exit status of the process is ignored.
    void processTerminated(tervix::TerminalView&, std::optional<int>) override {
        done = true;
        QApplication::exit(0);
    }
};

// Blocks the calling thread until the process has ended. The time includes creating the terminal
// and starting the process.
double headlessSeconds(const std::string& file) {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    tervix::TerminalOptions options;
    options.cols = 80;
    options.rows = 24;
    QElapsedTimer timer;
    timer.start();
    auto host = tervix::HeadlessTerminal::create(nullptr, options, true, nullptr,
                                                 [&](std::optional<int>) {
                                                     // The flag is set under the mutex and tested by the
                                                     // wait's predicate, so an end reported before the
                                                     // wait begins is not missed.
                                                     std::lock_guard lock(mutex);
                                                     done = true;
                                                     ended.notify_all();
                                                 });
    host->process->startProcess("/bin/cat", {file});
    // Declared after host, so the mutex is released before host is destroyed.
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
    return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string file = makeCorpus();
    if (file.empty()) {
        std::fprintf(stderr, "view_bench: cannot write the corpus\n");
        return 1;
    }
    const double mb = fileBytes / 1e6;

    // The view starts with no size because the cell size is asked of the view itself; the window
    // is then sized for 80 by 24 cells, the grid of the headless run.
    tervix::LocalProcessTerminalView view(QSize(0, 0), tervix::TerminalView::defaultFont(),
                                          tervix::TerminalOptions{});
    auto ended = std::make_shared<Ended>();
    view.setProcessDelegate(ended);
    const tervix::FrameSize cell = *view.cellDimension();
    view.resize(static_cast<int>(cell.width * 80), static_cast<int>(cell.height * 24));
    view.show();
    QElapsedTimer timer;
    // Fires inside exec(), which gives the window time to appear. The timer starts here so that
    // this delay is not counted.
    QTimer::singleShot(200, [&] {
        timer.start();
        view.startProcess("/bin/cat", {file});
    });
    QApplication::exec();
    const double viewSeconds = timer.nsecsElapsed() / 1e9;
    const tervix::ViewDiagnostics diagnostics = view.diagnostics();

    const double headless = headlessSeconds(file);
    std::remove(file.c_str());

    std::printf("%-34s %10.1f MB/s\n", "headless terminal, cat 64 MiB", mb / headless);
    // Both runs move the same bytes, so the share is just the ratio of the times: 0.5 s headless
    // and 2 s in the view give 25 %.
    std::printf("%-34s %10.1f MB/s  (%.0f %% of headless)\n", "local process view, cat 64 MiB",
                mb / viewSeconds, 100.0 * headless / viewSeconds);
    std::printf("%-34s %10.1f frames/s  (%lld frames, %lld paints)\n", "view frames",
                diagnostics.frames / viewSeconds, static_cast<long long>(diagnostics.frames),
                static_cast<long long>(diagnostics.renders));
    return ended->done ? 0 : 1;
}
