// What file previews leave behind in the app at rest: its idle cost (CPU of
// all threads from /proc/<pid>/stat, wake-ups, thread count and resident
// memory) fresh, after one preview, after 30 more opened one after another
// (Markdown with formulas, Org, text, HTML, a picture), the last one closed
// with a click on its close button as a person would, and then with a
// 5.8 MB Markdown file open and after it closed; and how many preview
// helper programs (orvane-preview) the app still runs.
// Previews are asked for through the app's daemon (`layout.preview`), as a
// pane's program asks. Each measurement takes the given seconds (20 unless
// given); `--app PATH` measures another build of the app.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/release/bench/preview_idle_bench [seconds]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/desktop_terminals.h"
#include "bench/process_usage.h"
#include "daemon/tests/daemon_harness.h"
#include "support/json/value.h"

// Last: Xlib's macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace fs = std::filesystem;

namespace {

constexpr desktop_bench::Placement kWindow{0, 0, 1280, 800};

void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// The files the previews show; the large one is the issue's: 60,000 lines
// of words with bold, code, links and a formula.
std::vector<fs::path> makeFiles(const fs::path& dir, fs::path& large) {
    std::vector<fs::path> files;
    for (int i = 0; i < 6; ++i) {
        const fs::path md = dir / ("notes-" + std::to_string(i) + ".md");
        write(md, "# Notes " + std::to_string(i) +
                      "\n\nThe bound is $\\varepsilon < 10^{-6}$ and\n\n$$\\sum_{k=1}^{n} k = "
                      "\\frac{n(n+1)}{2}$$\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```python\ndef "
                      "f(x):\n    return x * 2\n```\n");
        files.push_back(md);
    }
    write(dir / "plan.org", "#+TITLE: Plan\n* TODO Review\nSome *bold* and =code=.\n");
    files.push_back(dir / "plan.org");
    write(dir / "main.rs", "fn main() {\n    println!(\"hi\");\n}\n");
    files.push_back(dir / "main.rs");
    write(dir / "report.html", "<html><body><h2>Report</h2><p>41 passed</p></body></html>");
    files.push_back(dir / "report.html");
    // A 2 by 2 PNG.
    static const unsigned char kPng[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a,
        0x73, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
        0x9f, 0x81, 0xe1, 0x3f, 0x03, 0xc3, 0x7f, 0x06, 0x00, 0x3e, 0x0c, 0x07, 0xf9, 0x6a, 0xd4, 0x6b,
        0xc5, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    write(dir / "dot.png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
    files.push_back(dir / "dot.png");
    std::string big;
    for (int i = 0; i < 60000; ++i)
        big += "Line " + std::to_string(i) + " of words with **bold**, `code`, a [link](notes-0.md) and $x^2$.\n";
    large = dir / "large.md";
    write(large, big);
    return files;
}

// The app's children still running that show web pages for it (its preview
// helper); a closed preview leaves none.
std::size_t helpersOf(pid_t pid) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        const auto open = stat.find('('), close = stat.rfind(") ");
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        const char state = stat[close + 2];
        if (name == "orvane-preview" && state != 'Z' && std::atol(stat.c_str() + close + 4) == long(pid)) ++count;
    }
    return count;
}

struct Figures {
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
    std::size_t threads = 0;
    long residentKiB = 0;
    std::size_t helpers = 0;
    // The threads that woke, by name, most first.
    std::vector<std::pair<std::string, long long>> wakers;
};

Figures measure(Display* display, pid_t pid, long seconds) {
    const process_usage::Usage before = process_usage::of(pid);
    desktop_bench::settle(display, int(seconds * 1000));
    const process_usage::Usage after = process_usage::of(pid);
    return {100.0 * (after.cpuSeconds - before.cpuSeconds) / double(seconds),
            double(process_usage::switchesBetween(before, after)) / double(seconds), after.switches.size(),
            process_usage::residentKiB(pid), helpersOf(pid), process_usage::switchesByName(before, after)};
}

void print(const char* label, const Figures& f) {
    std::printf("%-44s %8.2f %11.1f %8zu %10ld %8zu   ", label, f.cpuPercent, f.wakeupsPerSecond, f.threads,
                f.residentKiB / 1024, f.helpers);
    for (std::size_t n = 0; n < f.wakers.size() && n < 4 && f.wakers[n].second > 0; ++n)
        std::printf("%s%s %lld", n ? ", " : "", f.wakers[n].first.c_str(), f.wakers[n].second);
    std::printf("\n");
}

// Clicks the close button at the right end of the panel's header: the
// centre of the dark pixels of its cross, looked for below the window's
// top band (menus, tabs) at the right edge, where nothing else is dark.
bool clickClose(Display* display, const desktop_bench::Terminal& app) {
    const desktop_bench::Placement at = desktop_bench::geometry(display, app);
    constexpr int kWidth = 60, kTop = 50, kHeight = 100;
    XImage* image = XGetImage(display, app.window(), at.width - kWidth, kTop, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image) return false;
    long sumX = 0, sumY = 0, count = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
            if (red + green + blue < 3 * 110) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    XDestroyImage(image);
    if (count == 0) return false;
    XTestFakeMotionEvent(display, -1, at.x + at.width - kWidth + int(sumX / count), at.y + kTop + int(sumY / count),
                         CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const desktop_bench::Arguments args =
        desktop_bench::parseArguments(argc, argv, TERVIX_TERM_EXE, ORVANE_APP_EXE);
    const long seconds = args.number.value_or(20);
    if (!args.ok || seconds < 1 || seconds > 600) {
        std::fprintf(stderr, "usage: preview_idle_bench [--app PATH] [seconds of each measurement, 1 to 600; "
                             "20 when not given]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "preview_idle_bench: no X display (run it under xvfb-run -a)\n");
        return 1;
    }
    // As root the web engine runs only with its sandbox off, which the
    // person switches, never the app; the app inherits this.
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    desktop_bench::Launcher launch(display, args.tervixTerm, args.app);
    std::unique_ptr<desktop_bench::Terminal> app = launch.app(1, {{"cat"}, {}}, kWindow);
    if (!app) return 1;
    const pid_t pid = app->members().front().pid;
    harness::TempDir dir;
    fs::path large;
    const std::vector<fs::path> files = makeFiles(dir.path(), large);
    auto client = harness::Client::connect(app->daemonSocket());
    if (!client.ok() || !client->hello().ok()) {
        std::fprintf(stderr, "preview_idle_bench: the app's daemon does not answer\n");
        return 1;
    }
    std::uint64_t id = 1;
    const auto preview = [&](const fs::path& file) {
        return client
                   ->send(json::Value(json::Object{{"id", ++id},
                                                   {"type", "layout.preview"},
                                                   {"session", "default"},
                                                   {"block", app->firstPane()},
                                                   {"path", file.string()}}))
                   .ok() &&
               client->receive_type("ok").ok();
    };
    desktop_bench::focus(display, *app);
    desktop_bench::settle(display, 5000);

    std::printf("the app at rest, one pane running cat, %ld s each  %% core  wake-ups/s  threads  RSS MiB  helpers   "
                "threads that woke most\n",
                seconds);
    print("fresh", measure(display, pid, seconds));

    if (!preview(files.front())) return 1;
    desktop_bench::settle(display, 3000);
    if (!clickClose(display, *app)) std::printf("  (no close button drawn: the preview stays)\n");
    desktop_bench::settle(display, 2000);
    print("after one small Markdown preview, closed", measure(display, pid, seconds));

    for (int n = 0; n < 30; ++n) {
        if (!preview(files[std::size_t(n) % files.size()])) return 1;
        desktop_bench::settle(display, 1500);
    }
    if (!clickClose(display, *app)) std::printf("  (no close button drawn: the preview stays)\n");
    desktop_bench::settle(display, 2000);
    print("after 30 more previews, the last closed", measure(display, pid, seconds));

    if (!preview(large)) return 1;
    desktop_bench::settle(display, 10000);
    print("with the 5.8 MB Markdown preview open", measure(display, pid, seconds));
    if (!clickClose(display, *app)) std::printf("  (no close button drawn: the preview stays)\n");
    desktop_bench::settle(display, 2000);
    print("after it closed", measure(display, pid, seconds));
    app.reset();
    XCloseDisplay(display);
    return 0;
}
