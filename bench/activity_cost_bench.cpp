// What the app costs while something small goes on: agents reporting that
// they work (each tab shows a spinner and each pane header a pulsing dot),
// and a kitty animation playing in a tab that is not shown, each beside the
// same app at rest. One app at a time runs on the X display, with its own
// daemon; after it settles, its CPU time (all threads), its wake-ups
// (voluntary and involuntary context switches of all threads) and its main
// thread's wake-ups are taken over the measuring time, 10 s unless given.
// The last column counts only the main thread's voluntary switches, the
// times it slept and was woken: on a loaded machine the others, where it
// was preempted, add the load of everything else running.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/activity_cost_bench [seconds]
//
// A fake agent is a shell that reports "working" (OSC 7501) once and
// sleeps. The animation is four 16 x 16 frames, 50 ms each, looping.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/desktop_terminals.h"
#include "bench/process_usage.h"
#include "support/base64.h"

// Last: Xlib's macros clash with the names above.
#include <X11/Xlib.h>

namespace {

using desktop_bench::Placement;
using desktop_bench::Programs;

std::vector<std::string> shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

const std::vector<std::string> kAtRest{"cat"};
const std::vector<std::string> kWorkingAgent =
    shell("printf '\\033]7501;state=working\\007'; exec sleep 100000");

// The escape sequences of a looping four-frame animation: frame n is filled
// with one colour; every frame shows for 50 ms.
std::string animationStream() {
    constexpr int kSide = 16;
    const auto frame = [](int n) {
        std::string rgba;
        for (int i = 0; i < kSide * kSide; ++i) {
            rgba.push_back(char(n & 1 ? 230 : 40));
            rgba.push_back(char(n & 2 ? 200 : 60));
            rgba.push_back(char(90 + 40 * n));
            rgba.push_back(char(255));
        }
        return base64::encode(rgba);
    };
    const std::string size = ",f=32,s=" + std::to_string(kSide) + ",v=" + std::to_string(kSide);
    std::string out = "\x1b_Ga=T,i=7,q=2,c=8,r=4" + size + ";" + frame(0) + "\x1b\\";
    for (int n = 1; n < 4; ++n) out += "\x1b_Ga=f,i=7,q=2,z=50" + size + ";" + frame(n) + "\x1b\\";
    out += "\x1b_Ga=a,i=7,q=2,r=1,z=50\x1b\\";
    out += "\x1b_Ga=a,i=7,q=2,s=3\x1b\\";
    return out;
}

struct Case {
    const char* label;
    int panes;
    Programs programs;
    desktop_bench::AppSetup setup;
};

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    desktop_bench::TimedRun run;
    if (const int failed = desktop_bench::startTimedRun(argc, argv, "activity_cost_bench", "[--app PATH] ",
                                                         TERVIX_TERM_EXE, ORVANE_APP_EXE, run))
        return failed;
    const desktop_bench::Arguments& args = run.args;
    const long seconds = run.seconds;
    Display* display = run.display;
    // A window that goes while the windows are searched is no failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::filesystem::path animation =
        std::filesystem::temp_directory_path() / ("activity_cost_bench-" + std::to_string(::getpid()) + ".kitty");
    std::ofstream(animation, std::ios::binary) << animationStream();
    const std::vector<std::string> animating = shell("cat '" + animation.string() + "'; exec sleep 100000");

    const Case cases[] = {
        {"at rest, 1 pane", 1, {kAtRest, {}}, {}},
        {"1 agent working", 1, {kWorkingAgent, {}}, {}},
        {"at rest, 8 panes", 8, {kAtRest, {}}, {}},
        {"8 agents working", 8, {kWorkingAgent, {}}, {}},
        {"at rest, with a hidden tab", 1, {kAtRest, {}}, {false, {kAtRest}}},
        {"kitty animation in a hidden tab", 1, {kAtRest, {}}, {false, animating}},
        {"kitty animation shown", 1, {animating, {}}, {}},
    };
    desktop_bench::Launcher launch(display, args.tervixTerm, args.app);
    std::printf("the app, one at a time, %ld s each   %% core  wake-ups/s  main thread wake-ups/s  of them woken/s\n",
                seconds);
    int status = 0;
    for (const Case& c : cases) {
        auto app = launch.app(c.panes, c.programs, Placement{0, 0, 1280, 800}, c.setup);
        if (!app) {
            status = 1;
            break;
        }
        // Start-up work (fonts, first frames, the daemon's replay) ends first.
        desktop_bench::settle(display, 5000);
        const pid_t pid = app->members().front().pid;
        const process_usage::Usage before = process_usage::of(pid);
        desktop_bench::settle(display, int(seconds * 1000));
        const process_usage::Usage after = process_usage::of(pid);
        std::printf("%-40s %7.2f %11.1f %23.1f %16.1f\n", c.label,
                    100.0 * (after.cpuSeconds - before.cpuSeconds) / double(seconds),
                    double(process_usage::switchesBetween(before, after)) / double(seconds),
                    double(process_usage::mainThreadSwitchesBetween(pid, before, after)) / double(seconds),
                    double(process_usage::mainThreadSleepsBetween(pid, before, after)) / double(seconds));
    }
    std::filesystem::remove(animation);
    XCloseDisplay(display);
    return status;
}
