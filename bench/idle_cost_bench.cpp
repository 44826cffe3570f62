// What an idle terminal costs: xterm, tervix-term and the app with one and
// with eight panes, all running `cat` untouched, side by side on one X
// display. Each gets the keyboard focus in turn; meanwhile every process's
// CPU time (all threads, from /proc/<pid>/stat) and wake-ups (voluntary and
// involuntary context switches of all its threads, from
// /proc/<pid>/task/*/status) are taken over the measuring time, 10 s unless
// given. A process is shown focused (its own turn) and unfocused (the mean of
// the others' turns); the app's daemon is shown on its own line.
//
// Then the busy case: the app with eight panes, seven of them printing a
// line every 50 ms, the loop run once as one program and once typed into
// each pane's interactive shell (its commands become the pane's foreground
// programs in turn), one app at a time, its first pane focused.
//
// `--busy` measures the busy cases alone; `--against PATH` measures another
// build of the app in them too, in turns with this one (two rounds), so
// that two builds are compared on a machine whose load drifts.
//
//   xvfb-run -a -s "-screen 0 3840x2160x24" build/release/bench/idle_cost_bench [--busy] [--against PATH] [seconds]
#include <X11/Xlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/desktop_terminals.h"
#include "bench/process_usage.h"

namespace {

using process_usage::Usage;

// % of one core and wake-ups per second since `before`.
std::pair<double, double> rateSince(pid_t pid, const Usage& before, long seconds) {
    const Usage after = process_usage::of(pid);
    return {100.0 * (after.cpuSeconds - before.cpuSeconds) / double(seconds),
            double(process_usage::switchesBetween(before, after)) / double(seconds)};
}

struct Row {
    std::string label;
    pid_t pid;
    std::size_t terminal;
    // Per turn: % of one core, wake-ups per second.
    std::vector<std::pair<double, double>> turns;
};

// The busy cases for one build of the app.
bool measureBusy(Display* display, desktop_bench::Launcher& launch, const std::string& name, long seconds) {
    const std::vector<std::string> idle{"cat"};
    for (const auto& [how, label] : {std::pair{desktop_bench::Loop::program, "the loop as one program (sh -c)"},
                                     std::pair{desktop_bench::Loop::typed, "the loop typed into bash"}}) {
        auto app = launch.app(8, desktop_bench::printingNeighbours(idle, how), {1750, 0, 1600, 1000});
        if (!app) return false;
        desktop_bench::focus(display, *app);
        desktop_bench::settle(display, 5000);
        std::vector<Usage> before;
        for (const auto& m : app->members()) before.push_back(process_usage::of(m.pid));
        desktop_bench::settle(display, int(seconds * 1000));
        std::printf("%s%s\n", label, name.c_str());
        for (std::size_t n = 0; n < app->members().size(); ++n) {
            const auto& m = app->members()[n];
            const auto [cpu, wakeups] = rateSince(m.pid, before[n], seconds);
            std::printf("%-36s %8.2f %11.1f\n", (m.label.empty() ? "  app" : "  its " + m.label).c_str(), cpu,
                        wakeups);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // This benchmark's own options; the rest are the desktop benchmarks'.
    bool busyOnly = false;
    std::string against;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--busy") {
            busyOnly = true;
        } else if (arg == "--against" && i + 1 < argc) {
            against = argv[++i];
        } else {
            rest.push_back(argv[i]);
        }
    }
    desktop_bench::TimedRun run;
    if (const int failed = desktop_bench::startTimedRun(
            int(rest.size()), rest.data(), "idle_cost_bench", "[--busy] [--against PATH] [--tervix-term PATH] [--app PATH] ",
            TERVIX_TERM_EXE, ORVANE_APP_EXE, run))
        return failed;
    const desktop_bench::Arguments& args = run.args;
    const long seconds = run.seconds;
    Display* display = run.display;
    desktop_bench::Launcher launch(display, args.tervixTerm, args.app);
    if (!against.empty()) {
        desktop_bench::Launcher other(display, args.tervixTerm, against);
        std::printf("busy: 8 panes, 7 printing a line every 50 ms, %ld s; this app and %s in turns\n", seconds,
                    against.c_str());
        std::printf("%-36s %8s %11s\n", "", "% core", "wake-ups/s");
        for (int round = 0; round < 2; ++round) {
            if (!measureBusy(display, other, " (against)", seconds)) return 1;
            if (!measureBusy(display, launch, " (this app)", seconds)) return 1;
        }
        XCloseDisplay(display);
        return 0;
    }
    if (busyOnly) {
        std::printf("busy: 8 panes, 7 printing a line every 50 ms, %ld s\n", seconds);
        std::printf("%-36s %8s %11s\n", "", "% core", "wake-ups/s");
        const bool ok = measureBusy(display, launch, "", seconds);
        XCloseDisplay(display);
        return ok ? 0 : 1;
    }
    const std::vector<std::string> idle{"cat"};
    std::vector<std::unique_ptr<desktop_bench::Terminal>> terminals;
    terminals.push_back(launch.xterm(idle, {0, 0, 0, 0}));
    terminals.push_back(launch.tervixTerm(idle, {0, 600, 660, 420}));
    terminals.push_back(launch.app(1, {idle, {}}, {700, 0, 1000, 700}));
    terminals.push_back(launch.app(8, {idle, {}}, {1750, 0, 1600, 1000}));
    for (const auto& t : terminals)
        if (!t) return 1;
    // Start-up work (fonts, first frames, the daemon's replay) ends first.
    desktop_bench::settle(display, 5000);

    std::vector<Row> rows;
    for (std::size_t i = 0; i < terminals.size(); ++i)
        for (const auto& m : terminals[i]->members())
            rows.push_back({m.label.empty() ? terminals[i]->name() : "  its " + m.label, m.pid, i, {}});
    for (std::size_t turn = 0; turn < terminals.size(); ++turn) {
        desktop_bench::focus(display, *terminals[turn]);
        desktop_bench::settle(display, 2000);
        std::vector<Usage> before;
        for (const Row& r : rows) before.push_back(process_usage::of(r.pid));
        desktop_bench::settle(display, seconds * 1000);
        for (std::size_t n = 0; n < rows.size(); ++n) rows[n].turns.push_back(rateSince(rows[n].pid, before[n], seconds));
    }

    std::printf("idle, running cat, %ld s per measurement      focused              unfocused\n", seconds);
    std::printf("%-36s %8s %11s %8s %11s\n", "", "% core", "wake-ups/s", "% core", "wake-ups/s");
    for (const Row& r : rows) {
        double cpu = 0, wakeups = 0;
        int others = 0;
        for (std::size_t turn = 0; turn < r.turns.size(); ++turn) {
            if (turn == r.terminal) continue;
            cpu += r.turns[turn].first;
            wakeups += r.turns[turn].second;
            ++others;
        }
        std::printf("%-36s %8.2f %11.1f %8.2f %11.1f\n", r.label.c_str(), r.turns[r.terminal].first,
                    r.turns[r.terminal].second, cpu / others, wakeups / others);
    }
    terminals.clear();

    std::printf("\nbusy: 8 panes, 7 printing a line every 50 ms, %ld s\n", seconds);
    std::printf("%-36s %8s %11s\n", "", "% core", "wake-ups/s");
    const bool ok = measureBusy(display, launch, "", seconds);
    XCloseDisplay(display);
    if (!ok) return 1;
    return 0;
}
