// Keystroke to pixel: a key pressed through XTest, then the caret's cells
// read back with XGetImage until their pixels change; the time between is
// one sample. Keys alternate "a" and BackSpace into `cat` (the terminal's
// line discipline echoes them), so the caret comes back to its cell; the
// program first asks for a steady block caret, so no blink changes pixels
// by itself. Where the caret's cells are is found once per terminal, by
// comparing window images around one such pair.
//
// First xterm, tervix-term, the app with one pane and the app with eight
// idle panes, in interleaved rounds; then the app with eight panes of which
// seven print a line every 50 ms, interleaved with xterm and the one-pane
// app again: once with the loop run as one program, once with it typed into
// each pane's interactive shell (every command of it becomes the pane's
// foreground program in turn), each busy run followed by the busy app's
// processor time. 200 keys each unless given; p50, p90 and p99 in
// milliseconds.
//
//   xvfb-run -a -s "-screen 0 3840x2160x24" build/release/bench/keystroke_bench [keys]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/desktop_terminals.h"
#include "bench/process_usage.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRounds = 4;

// The pixels of a window area, as the server has them.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> data;
    std::uint32_t at(int x, int y) const { return data[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

bool grab(Display* display, ::Window window, Area area, Pixels& out) {
    XImage* image = XGetImage(display, window, area.x, area.y, unsigned(area.width), unsigned(area.height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    out.width = area.width;
    out.height = area.height;
    out.data.resize(std::size_t(area.width) * std::size_t(area.height));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            out.data[std::size_t(y) * std::size_t(area.width) + std::size_t(x)] =
                static_cast<std::uint32_t>(XGetPixel(image, x, y));
    XDestroyImage(image);
    return true;
}

Area windowArea(Display* display, ::Window window) {
    XWindowAttributes a;
    XGetWindowAttributes(display, window, &a);
    return {0, 0, a.width, a.height};
}

void key(Display* display, KeySym sym, bool press) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), press ? True : False, CurrentTime);
    XFlush(display);
}

void tap(Display* display, KeySym sym) {
    key(display, sym, true);
    key(display, sym, false);
}

// For a look at what the window showed when something went wrong.
void savePpm(const Pixels& p, const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return;
    std::fprintf(out, "P6\n%d %d\n255\n", p.width, p.height);
    for (std::uint32_t v : p.data) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                      static_cast<unsigned char>(v)};
        std::fwrite(rgb, 1, 3, out);
    }
    std::fclose(out);
    std::fprintf(stderr, "keystroke_bench: the window is saved as %s\n", path.c_str());
}

// The caret's cells: what each "a" changes and the BackSpace after it puts
// back, in several pairs, leaving out whatever else moves on screen
// meanwhile. Busy neighbours in the same window change pixels all the time
// and some of them change back by chance; over three pairs such a pixel
// no longer passes, so the area stays the caret's own (a few cells), and a
// poll reads only it.
constexpr int kCaretPairs = 3;

std::optional<Area> findCaret(Display* display, const desktop_bench::Terminal& t) {
    const Area all = windowArea(display, t.window());
    Pixels before;
    Pixels typed[kCaretPairs], erased[kCaretPairs];
    desktop_bench::focus(display, t);
    desktop_bench::settle(display, 500);
    grab(display, t.window(), all, before);
    for (int pair = 0; pair < kCaretPairs; ++pair) {
        tap(display, XK_a);
        desktop_bench::settle(display, 400);
        grab(display, t.window(), all, typed[pair]);
        tap(display, XK_BackSpace);
        desktop_bench::settle(display, 400);
        grab(display, t.window(), all, erased[pair]);
    }
    int x0 = all.width, y0 = all.height, x1 = -1, y1 = -1;
    for (int y = 0; y < all.height; ++y)
        for (int x = 0; x < all.width; ++x) {
            const std::uint32_t p = before.at(x, y);
            bool caret = true;
            for (int pair = 0; pair < kCaretPairs && caret; ++pair)
                caret = p != typed[pair].at(x, y) && p == erased[pair].at(x, y);
            if (caret) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    if (x1 < 0) {
        savePpm(typed[0], "/tmp/keystroke_bench-" + std::to_string(getpid()) + ".ppm");
        return std::nullopt;
    }
    x0 = std::max(0, x0 - 2);
    y0 = std::max(0, y0 - 2);
    x1 = std::min(all.width - 1, x1 + 2);
    y1 = std::min(all.height - 1, y1 + 2);
    // Two cells of any sane font fit in a tenth of the window each way; more
    // is something else on screen that moved in step by chance.
    if (x1 - x0 + 1 > std::max(64, all.width / 10) || y1 - y0 + 1 > std::max(64, all.height / 10)) {
        std::fprintf(stderr, "keystroke_bench: %dx%d pixels changed with the keys; looking again\n", x1 - x0 + 1,
                     y1 - y0 + 1);
        return std::nullopt;
    }
    return Area{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

struct Subject {
    desktop_bench::Terminal* terminal;
    std::string label;
    Area caret;
    std::vector<double> samples;
    int timeouts = 0;
};

// One batch of keys into the subject, which has the focus.
void typeInto(Display* display, Subject& s, int keys, std::mt19937& random) {
    Pixels baseline, now;
    for (int k = 0; k < keys; ++k) {
        const KeySym sym = k % 2 == 0 ? XK_a : XK_BackSpace;
        grab(display, s.terminal->window(), s.caret, baseline);
        const auto sent = Clock::now();
        key(display, sym, true);
        bool changed = false;
        while (Clock::now() - sent < 2s) {
            grab(display, s.terminal->window(), s.caret, now);
            if (now.data != baseline.data) {
                changed = true;
                break;
            }
            std::this_thread::sleep_for(100us);
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        key(display, sym, false);
        if (changed)
            s.samples.push_back(ms);
        else
            ++s.timeouts;
        // Keys at a typist's pace, not in step with any frame clock.
        std::this_thread::sleep_for(std::chrono::microseconds(20000 + random() % 30000));
    }
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p / 100.0 * double(v.size())));
    return v[i];
}

bool run(Display* display, std::vector<Subject>& subjects, int keys) {
    for (Subject& s : subjects) {
        // A slow start-up may still be drawing: look again before giving up.
        std::optional<Area> caret;
        for (int attempt = 0; attempt < 3 && !caret; ++attempt) caret = findCaret(display, *s.terminal);
        if (!caret) {
            std::fprintf(stderr, "keystroke_bench: %s: no caret found (its echo changed nothing)\n",
                         s.label.c_str());
            return false;
        }
        s.caret = *caret;
    }
    std::mt19937 random(38);
    // Even batches: every batch leaves the caret where it found it.
    const int batch = std::max(2, (keys / kRounds) & ~1);
    for (int done = 0; done < keys; done += batch)
        for (Subject& s : subjects) {
            desktop_bench::focus(display, *s.terminal);
            desktop_bench::settle(display, 300);
            typeInto(display, s, std::min(batch, keys - done), random);
        }
    for (const Subject& s : subjects)
        std::printf("%-44s p50 %6.2f ms  p90 %6.2f ms  p99 %6.2f ms  mean %6.2f ms  (%zu keys%s)\n",
                    s.label.c_str(), percentile(s.samples, 50), percentile(s.samples, 90), percentile(s.samples, 99),
                    s.samples.empty() ? 0.0
                                      : [&] {
                                            double sum = 0;
                                            for (double v : s.samples) sum += v;
                                            return sum / double(s.samples.size());
                                        }(),
                    s.samples.size(),
                    s.timeouts ? (", " + std::to_string(s.timeouts) + " shown after 2 s or never").c_str() : "");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const desktop_bench::Arguments args = desktop_bench::parseArguments(argc, argv, TERVIX_TERM_EXE, ORVANE_APP_EXE);
    const long keysGiven = args.number.value_or(200);
    if (!args.ok || keysGiven < 2 || keysGiven > 100000) {
        std::fprintf(stderr, "usage: keystroke_bench [--tervix-term PATH] [--app PATH] [keys per terminal, 2 to "
                             "100000; 200 when not given]\n");
        return 2;
    }
    const int keys = static_cast<int>(keysGiven);
    Display* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "keystroke_bench: no X display with XTest (run it under xvfb-run -a)\n");
        return 1;
    }
    desktop_bench::Launcher launch(display, args.tervixTerm, args.app);
    // A steady block caret, then the echo of the line discipline.
    const std::vector<std::string> typing{"sh", "-c", "printf '\\033[2 q'; exec cat"};

    auto xterm = launch.xterm(typing, {0, 0, 0, 0});
    auto term = launch.tervixTerm(typing, {0, 600, 660, 420});
    auto one = launch.app(1, {typing, {}}, {700, 0, 1000, 700});
    auto eight = launch.app(8, {typing, {}}, {1750, 0, 1600, 1000});
    if (!xterm || !term || !one || !eight) return 1;
    desktop_bench::settle(display, 5000);
    std::printf("keystroke to pixel, %d keys each, interleaved\n", keys);
    std::vector<Subject> quiet{{xterm.get(), "xterm", {}, {}, 0},
                               {term.get(), "tervix-term", {}, {}, 0},
                               {one.get(), "app, 1 pane", {}, {}, 0},
                               {eight.get(), "app, 8 idle panes", {}, {}, 0}};
    if (!run(display, quiet, keys)) return 1;

    eight.reset();

    // The lone pane is measured again in each busy run, so its figures and
    // the busy app's compare within one run.
    for (const auto& [how, label] :
         {std::pair{desktop_bench::Loop::program, "app, 8 panes, 7 printing every 50 ms (sh -c)"},
          std::pair{desktop_bench::Loop::typed, "app, 8 panes, 7 printing, typed into bash"}}) {
        auto busyApp = launch.app(8, desktop_bench::printingNeighbours(typing, how), {1750, 0, 1600, 1000});
        if (!busyApp) return 1;
        desktop_bench::settle(display, 5000);
        std::vector<Subject> loud{{xterm.get(), "xterm, beside the busy app", {}, {}, 0},
                                  {one.get(), "app, 1 pane, beside the busy app", {}, {}, 0},
                                  {busyApp.get(), label, {}, {}, 0}};
        std::vector<double> cpuBefore;
        for (const auto& m : busyApp->members()) cpuBefore.push_back(process_usage::cpuSeconds(m.pid));
        const auto started = Clock::now();
        if (!run(display, loud, keys)) return 1;
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        for (std::size_t n = 0; n < busyApp->members().size(); ++n) {
            const auto& m = busyApp->members()[n];
            std::printf("  the busy app%s: %.1f %% of a core over the run\n",
                        m.label.empty() ? "" : ("'s " + m.label).c_str(),
                        100.0 * (process_usage::cpuSeconds(m.pid) - cpuBefore[n]) / seconds);
        }
    }
    XCloseDisplay(display);
    return 0;
}
