/*
 * Starts terminal programs as child processes, waits for a window owned by each one's process id,
 * moves it into place and hands back an object that owns the processes, their homes and, for the
 * app, its daemon and relay. The launching paths share one shape: create the owner, spawn, record
 * the pid, poll for the window; a failure on the way returns null, and the owner's destructor
 * takes down what had been started. The app's path first builds the panes over its own connection
 * to the daemon, so that they exist before the app connects. The free functions read the command
 * line, open the display, and later focus, move or measure a window by the id stored in its
 * Terminal.
 */
#include "bench/desktop_terminals.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "bench/daemon_tap.h"
#include "daemon/tests/daemon_harness.h"
#include "support/base64.h"
#include "support/json/value.h"

// Last: Xlib's macros clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace desktop_bench {

namespace {

using namespace std::chrono_literals;

json::Array jsonArgs(const std::vector<std::string>& args) {
    json::Array out;
    for (const std::string& a : args) out.emplace_back(a);
    return out;
}

// The `_NET_WM_PID` of a window, 0 when it has none.
pid_t windowPid(Display* display, ::Window window) {
    // Interned once, on the first call, and reused for whatever display later calls pass, so they
    // must all talk to the same X server.
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    // Asks for one 32-bit item from offset 0. A window without the property still answers Success,
    // but with no items, so the result is checked again before it is read.
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data) {
        // Xlib delivers format 32 items as an array of long, also where long has 64 bits, so the
        // value is read as unsigned long and not as a 32-bit integer.
        if (format == 32 && items == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// The largest mapped top-level window of the process.
::Window mappedWindowOf(Display* display, pid_t pid) {
    ::Window root = DefaultRootWindow(display);
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    // Direct children of the root are enough, because no window manager runs that would wrap the
    // programs' windows in frames of its own. A failed query gives 0, which the polling caller
    // reads as "not yet".
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    ::Window best = 0;
    long bestArea = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        // An unmapped window is not on the screen yet, and an InputOnly one never has pixels to
        // read back.
        if (attributes.map_state != IsViewable || attributes.c_class != InputOutput) continue;
        if (windowPid(display, children[i]) != pid) continue;
        const long area = long(attributes.width) * attributes.height;
        // Size tells the real window from small helpers of the same process: 800x600 gives 480000
        // against 100 for a 10x10 one. On equal areas the first listed stays. Starting from 0
        // means that no match returns 0.
        if (area > bestArea) {
            best = children[i];
            bestArea = area;
        }
    }
    if (children) XFree(children);
    return best;
}

// Other programs' windows may go away between the root's listing and the
// questions asked about them, and a measured program's with it when it ends;
// every such question checks its answer, so that error is not the end of the
// benchmark that Xlib's own handler makes it.
XErrorHandler xlibHandler = nullptr;

// Swallowing the error lets the Xlib call that caused it return failure to its caller. Both codes
// are needed, since XGetWindowAttributes also asks for the geometry, and that request reports
// BadDrawable. Other errors go on to the handler that was installed before.
int ignoreVanishedWindows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    return xlibHandler ? xlibHandler(display, error) : 0;
}

// Owns what one launch started. The order in the destructor matters: the terminal processes go
// first, then whatever still carries a home's path as its mark, then the relay, and last the
// daemon the relay talks to. The home directories are removed after the destructor's body, when
// their users have been stopped.
class Spawned final : public Terminal {
  public:
    explicit Spawned(std::string name) { name_ = std::move(name); }
    ~Spawned() override {
        processes.clear();
        for (const auto& home : homes) harness::kill_marked(home->path().string());
        tap.reset();
        daemon.reset();
    }

    // Stays empty for the app, which lives in its daemon's home instead.
    std::vector<std::unique_ptr<harness::TempDir>> homes;
    std::unique_ptr<harness::Daemon> daemon;
    // The base class's tap_ is a plain pointer to this object, so it is good for as long as the
    // Terminal lives.
    std::unique_ptr<DaemonTap> tap;
    std::vector<std::unique_ptr<harness::Process>> processes;
};

}  // namespace

Terminal::~Terminal() = default;

Launcher::Launcher(Display* display, std::string tervixTerm, std::string app)
    : display_(display), tervixTerm_(std::move(tervixTerm)), app_(std::move(app)) {
    // The handler belongs to the whole process, not to this display or Launcher.
    XErrorHandler previous = XSetErrorHandler(ignoreVanishedWindows);
    // A second Launcher gets ignoreVanishedWindows itself back as the previous handler; storing
    // that would make it call itself without end.
    if (previous != ignoreVanishedWindows) xlibHandler = previous;
}

::Window Launcher::placeWindowOf(pid_t pid, Placement at) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    ::Window window = 0;
    // The lookup comes before the deadline test, so at least one is made. Running out of time
    // gives 0, which the callers turn into null.
    while (!(window = mappedWindowOf(display_, pid))) {
        if (std::chrono::steady_clock::now() > until) return 0;
        std::this_thread::sleep_for(50ms);
    }
    // No window manager runs: the request takes effect as it is. A zero
    // size keeps the program's own.
    if (at.width > 0 && at.height > 0)
        XMoveResizeWindow(display_, window, at.x, at.y, static_cast<unsigned>(at.width),
                          static_cast<unsigned>(at.height));
    else
        XMoveWindow(display_, window, at.x, at.y);
    // The server has handled the move once this returns, but the program may still be redrawing
    // for its new size; settle() gives it time.
    XSync(display_, False);
    return window;
}

// The size in -geometry counts character cells, the offset pixels: a placement at x 100, y 0 gives
// "80x25+100+0". A placement with a width and height still resizes the window in pixels
// afterwards. -e has to be the last option, since xterm takes the rest of the line as the program
// and its arguments.
std::unique_ptr<Terminal> Launcher::xterm(const std::vector<std::string>& program, Placement at) {
    std::vector<std::string> args{"-geometry", "80x25+" + std::to_string(at.x) + "+" + std::to_string(at.y),
                                  "-bg", "black", "-fg", "grey", "-e"};
    args.insert(args.end(), program.begin(), program.end());
    return other("xterm", "/usr/bin/xterm", args, at);
}

std::unique_ptr<Terminal> Launcher::other(const std::string& name, const std::string& exe,
                                          const std::vector<std::string>& args, Placement at) {
    // Held by the owner from the start, so each early return below also stops the process and
    // removes its home.
    auto t = std::make_unique<Spawned>(name);
    t->homes.push_back(std::make_unique<harness::TempDir>());
    t->processes.push_back(std::make_unique<harness::Process>(
        harness::Process::Options{args, t->homes.back()->path(), {}, false, exe}));
    const pid_t pid = t->processes.back()->pid();
    if (pid <= 0) {
        std::fprintf(stderr, "%s does not start: %s\n", name.c_str(), t->processes.back()->start_error().c_str());
        return nullptr;
    }
    t->members_.push_back({"", pid});
    t->window_ = placeWindowOf(pid, at);
    if (!t->window_) {
        std::fprintf(stderr, "%s shows no window\n", name.c_str());
        return nullptr;
    }
    return t;
}

std::unique_ptr<Terminal> Launcher::tervixTerm(const std::vector<std::string>& program, Placement at,
                                               const std::vector<std::string>& options) {
    auto t = std::make_unique<Spawned>("tervix-term");
    t->homes.push_back(std::make_unique<harness::TempDir>());
    std::vector<std::string> args = options;
    // Ends the terminal's own options, so that a program's arguments such as the -c of {"sh",
    // "-c", ...} are not taken for them.
    args.push_back("--");
    args.insert(args.end(), program.begin(), program.end());
    t->processes.push_back(std::make_unique<harness::Process>(
        harness::Process::Options{args, t->homes.back()->path(), {}, false, tervixTerm_}));
    const pid_t pid = t->processes.back()->pid();
    if (pid <= 0) {
        std::fprintf(stderr, "tervix-term does not start: %s\n", t->processes.back()->start_error().c_str());
        return nullptr;
    }
    t->members_.push_back({"", pid});
    t->window_ = placeWindowOf(pid, at);
    if (!t->window_) {
        std::fprintf(stderr, "tervix-term shows no window\n");
        return nullptr;
    }
    return t;
}

// The first pane comes with its tab and the others from splits, so a count of one or less sends no
// split. The steps depend on each other: panes, typed input, hidden tab and relay are all in place
// before the app starts.
std::unique_ptr<Terminal> Launcher::app(int panes, const Programs& programs, Placement at,
                                        const AppSetup& setup) {
    auto t = std::make_unique<Spawned>("app, " + std::to_string(panes) + (panes == 1 ? " pane" : " panes"));
    t->daemon = std::make_unique<harness::Daemon>();
    // Declared after the owner, so on an early return this connection closes before the daemon is
    // taken down.
    harness::Client client = t->daemon->connect();
    if (!client.hello().ok()) {
        std::fprintf(stderr, "the app's daemon does not answer\n");
        return nullptr;
    }
    std::uint64_t id = 1;
    // Sends one request and waits for its answer. Gives the terminal id from the reply, "ok" when
    // the reply names none, and an empty string on failure, so callers just test for empty. The
    // reply is picked by its type and its id is not compared, so requests must go one at a time.
    auto ask = [&](json::Object request, std::string_view replyType) -> std::string {
        request.set("id", ++id);
        if (!client.send(json::Value(std::move(request))).ok()) return "";
        auto reply = client.receive_type(replyType);
        if (!reply.ok()) {
            std::fprintf(stderr, "the app's daemon: no %.*s: %s\n", int(replyType.size()), replyType.data(),
                         reply.message().c_str());
            return "";
        }
        const json::Value* terminal = reply->find("terminal");
        return terminal ? terminal->as_string() : "ok";
    };
    const std::string home = t->daemon->home().string();
    const std::string first = ask(json::Object{{"type", "layout.tab"},
                                               {"session", "default"},
                                               {"cols", 80},
                                               {"rows", 24},
                                               {"cwd", home},
                                               {"label", "bench"},
                                               {"command", jsonArgs(programs.idle)}},
                                  "spawned");
    if (first.empty()) return nullptr;
    // Halve the biggest pane each time: a grid of eight.
    std::vector<std::string> blocks{first};
    for (int n = 1; n < panes; ++n) {
        // The level is the whole part of log2(n), and subtracting 2^level gives the pane to split.
        // For n from 1 to 7 the levels are 0, 1, 1, 2, 2, 2, 2 and the split panes 0, 0, 1, 0, 1,
        // 2, 3: each round halves the panes that existed when it began, and the axis changes from
        // round to round.
        int level = 0;
        while ((2 << level) <= n) ++level;
        const std::string from = blocks[static_cast<std::size_t>(n - (1 << level))];
        const std::string block = ask(json::Object{{"type", "layout.split"},
                                                   {"session", "default"},
                                                   {"block", from},
                                                   {"axis", level % 2 ? "horizontal" : "vertical"},
                                                   {"cols", 80},
                                                   {"rows", 24},
                                                   {"cwd", home},
                                                   {"command", jsonArgs(programs.busy.empty() ? programs.idle
                                                                                              : programs.busy)}},
                                      "spawned");
        if (block.empty()) return nullptr;
        // Pane n must land at index n, since later rounds look panes up by their number.
        blocks.push_back(block);
    }
    // Typed as a user would: the shell echoes it and runs it. The bench's
    // client spawned the panes and owns their size, so typing takes nothing
    // over; it leaves when this returns and the app's sizes apply.
    if (!programs.typed.empty())
        for (std::size_t n = 1; n < blocks.size(); ++n)
            if (!client.send(json::Value(json::Object{{"type", "input"},
                                                      {"terminal", blocks[n]},
                                                      {"data", base64::encode(programs.typed)}}))
                     .ok()) {
                // Input is sent without waiting for a reply, so what shows up here is a failed
                // send, not a shell that ignores the text.
                std::fprintf(stderr, "the app's daemon takes no input\n");
                return nullptr;
            }
    // The empty test comes first, so without a hidden program no request is sent. The new tab's
    // terminal id is not kept.
    if (!setup.hiddenTab.empty() && ask(json::Object{{"type", "layout.tab"},
                                                     {"session", "default"},
                                                     {"cols", 80},
                                                     {"rows", 24},
                                                     {"cwd", home},
                                                     {"label", "hidden"},
                                                     {"command", jsonArgs(setup.hiddenTab)}},
                                        "spawned")
                                        .empty())
        return nullptr;
    // Focusing a pane also brings its tab forward.
    const auto focusFirst = [&] {
        return !ask(json::Object{{"type", "layout.command"},
                                 {"command", json::Object{{"op", "focus"}, {"session", "default"}, {"block", first}}}},
                    "ok")
                    .empty();
    };
    // With a hidden tab the focus has to wait until the window is up, or the app would start on
    // the panes' tab and never show the other.
    if (setup.hiddenTab.empty() && !focusFirst()) return nullptr;
    std::filesystem::path socket = t->daemon->socket();
    // Taken before the relay replaces the path below, so daemonSocket() leads straight to the
    // daemon even when the app goes through the relay.
    t->daemonSocket_ = socket.string();
    t->firstPane_ = first;
    if (setup.tapped) {
        // Started before the app, so that its socket is there when the app connects.
        t->tap = DaemonTap::start(socket, t->daemon->home() / ".orvane-tap" / "daemon.sock");
        if (!t->tap) return nullptr;
        t->tap_ = t->tap.get();
        socket = t->tap->socket();
    }
    t->processes.push_back(std::make_unique<harness::Process>(harness::Process::Options{
        {}, t->daemon->home(), {"ORVANE_SOCKET=" + socket.string(), "ORVANE_SCREEN_READS=1"}, false, app_}));
    const pid_t pid = t->processes.back()->pid();
    if (pid <= 0) {
        std::fprintf(stderr, "the app does not start: %s\n", t->processes.back()->start_error().c_str());
        return nullptr;
    }
    t->members_.push_back({"", pid});
    // The daemon's cost is counted with the app's under its own label; the relay is not listed.
    t->members_.push_back({"daemon", t->daemon->pid()});
    t->window_ = placeWindowOf(pid, at);
    if (!t->window_) {
        std::fprintf(stderr, "the app shows no window\n");
        return nullptr;
    }
    if (!setup.hiddenTab.empty()) {
        // Gives the app time to show the hidden tab before the focus moves back to the first pane.
        std::this_thread::sleep_for(3s);
        if (!focusFirst()) return nullptr;
    }
    return t;
}

Programs printingNeighbours(std::vector<std::string> first, Loop how) {
    // The loop is part of the command line here, so it starts with the pane and nothing needs
    // typing. In the other case the trailing newline is what makes the shell run the typed line.
    if (how == Loop::program) return {std::move(first), {"sh", "-c", kPrintingLoop}, {}};
    // No start-up files: the same shell on every machine.
    return {std::move(first), {"bash", "--norc", "--noprofile", "-i"}, std::string(kPrintingLoop) + "\n"};
}

int startTimedRun(int argc, char** argv, const char* name, const char* options, std::string tervixTerm,
                  std::string app, TimedRun& run) {
    run.args = parseArguments(argc, argv, std::move(tervixTerm), std::move(app));
    run.seconds = run.args.number.value_or(10);
    // Tested before the display is opened, so a wrong command line is reported even where no X
    // server runs. On success the display stays open and is the caller's.
    if (!run.args.ok || run.seconds < 1 || run.seconds > 600) {
        std::fprintf(stderr, "usage: %s %s[seconds of each measurement, 1 to 600; 10 when not given]\n", name, options);
        return 2;
    }
    run.display = XOpenDisplay(nullptr);
    if (!run.display) {
        std::fprintf(stderr, "%s: no X display (run it under xvfb-run -a)\n", name);
        return 1;
    }
    return 0;
}

Arguments parseArguments(int argc, char** argv, std::string tervixTerm, std::string app) {
    Arguments a{std::move(tervixTerm), std::move(app), std::nullopt, true};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // As the last argument, an option without its path fails this test, falls through to the
        // number parsing and is refused there.
        if ((arg == "--tervix-term" || arg == "--app") && i + 1 < argc) {
            (arg == "--app" ? a.app : a.tervixTerm) = argv[++i];
            continue;
        }
        char* end = nullptr;
        const long n = std::strtol(arg.c_str(), &end, 10);
        // An empty string would pass the end test, as strtol stops at its terminator, so it is
        // named separately. "12x" stops at the x, and a second number is refused. Range is left to
        // the caller: a number too big for long becomes LONG_MAX, which startTimedRun() rejects.
        if (arg.empty() || *end != '\0' || a.number) {
            a.ok = false;
            break;
        }
        a.number = n;
    }
    return a;
}

void focus(Display* display, const Terminal& terminal) {
    XRaiseWindow(display, terminal.window());
    // The window must be viewable: X answers BadMatch otherwise, which ignoreVanishedWindows()
    // does not swallow. If the window goes away later, the focus falls back to the pointer's root.
    XSetInputFocus(display, terminal.window(), RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

void settle(Display* display, int milliseconds) {
    // Waits until the server has handled the requests sent so far, so the sleep is time for the
    // programs alone.
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

Placement geometry(Display* display, const Terminal& terminal) {
    XWindowAttributes attributes;
    // On failure the attributes are not filled in and must not be read.
    if (!XGetWindowAttributes(display, terminal.window(), &attributes)) return {};
    return {attributes.x, attributes.y, attributes.width, attributes.height};
}

// Unlike the first placement, a zero size is not taken as "keep its own": X refuses it, so the
// zeros geometry() gives for a vanished window cannot be passed back here.
void place(Display* display, const Terminal& terminal, Placement at) {
    XMoveResizeWindow(display, terminal.window(), at.x, at.y, static_cast<unsigned>(at.width),
                      static_cast<unsigned>(at.height));
    XSync(display, False);
}

}  // namespace desktop_bench
