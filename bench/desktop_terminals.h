// Terminals started as their own processes on the X display of the run, for
// the desktop benchmarks (idle cost, keystroke to pixel): xterm as the peer,
// tervix-term, and the app with its own daemon in a temporary home, its
// workspace holding one or eight panes. Each one's top-level window is found
// by its process id and placed where the benchmark says, so that no two
// overlap and their pixels can be read back. The app may reach its daemon
// through a relay that counts the output lost between them (daemon_tap.h).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Xlib's own names, without its macros (None, Bool, Status) in every file
// that includes this one.
struct _XDisplay;
using Display = _XDisplay;

namespace harness {
class Daemon;
class Process;
class TempDir;
}  // namespace harness

namespace desktop_bench {

using XWindow = unsigned long;

// Where a window goes on the screen, in pixels.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// How the app is set up besides its panes.
struct AppSetup {
    // The app reaches its daemon through a DaemonTap, which counts the
    // output lost between them.
    bool tapped = false;
    // When not empty, a second tab runs this program: it is shown first,
    // for a few seconds once the window is up, and then the panes' tab.
    std::vector<std::string> hiddenTab;
};

class DaemonTap;

// What runs in each pane; `busy`, when not empty, runs in every pane of an
// eight-pane workspace but the first (the one that has the focus), and
// `typed`, when not empty, is typed into each of those once it is spawned.
struct Programs {
    std::vector<std::string> idle;
    std::vector<std::string> busy;
    std::string typed;
};

// The neighbours' loop: a line printed every 50 ms.
inline constexpr const char* kPrintingLoop = "while :; do date; sleep 0.05; done";

// How the neighbours run that loop: as one program (`sh -c`, whose
// foreground program never changes), or typed into each pane's interactive
// shell, as a user would, where every `date` and `sleep` becomes the pane's
// foreground program in turn.
enum class Loop { program, typed };
Programs printingNeighbours(std::vector<std::string> first, Loop how);

class Terminal {
  public:
    virtual ~Terminal();
    const std::string& name() const { return name_; }
    XWindow window() const { return window_; }
    // The processes whose cost counts, each with its label ("" for the
    // terminal itself, "daemon" for the app's).
    struct Member {
        std::string label;
        pid_t pid;
    };
    const std::vector<Member>& members() const { return members_; }
    // The relay between the app and its daemon, when it has one.
    const DaemonTap* tap() const { return tap_; }
    // The app's: its daemon's socket and the first pane's terminal id.
    const std::string& daemonSocket() const { return daemonSocket_; }
    const std::string& firstPane() const { return firstPane_; }

  protected:
    std::string name_;
    XWindow window_ = 0;
    std::vector<Member> members_;
    const DaemonTap* tap_ = nullptr;
    std::string daemonSocket_;
    std::string firstPane_;
    friend class Launcher;
};

class Launcher {
  public:
    // Paths of the built tervix-term and Orvane.
    Launcher(Display* display, std::string tervixTerm, std::string app);

    // Each returns null, with the reason on standard error, when the
    // program does not start or shows no window within 30 s.
    std::unique_ptr<Terminal> xterm(const std::vector<std::string>& program, Placement at);
    // `options` go to tervix-term itself, before the program.
    std::unique_ptr<Terminal> tervixTerm(const std::vector<std::string>& program, Placement at,
                                         const std::vector<std::string>& options = {});
    std::unique_ptr<Terminal> app(int panes, const Programs& programs, Placement at,
                                  const AppSetup& setup = {});
    // Another terminal program found on the path, started with `args` (its
    // own options, then the program it runs); null as above.
    std::unique_ptr<Terminal> other(const std::string& name, const std::string& exe,
                                    const std::vector<std::string>& args, Placement at);

  private:
    XWindow placeWindowOf(pid_t pid, Placement at);

    Display* display_;
    std::string tervixTerm_;
    std::string app_;
};

// The command line of a desktop benchmark: `--tervix-term PATH` and
// `--app PATH` (the build's own when not given, so a build of another
// revision can be measured in the same run) and one number.
struct Arguments {
    std::string tervixTerm;
    std::string app;
    std::optional<long> number;
    bool ok = true;
};
Arguments parseArguments(int argc, char** argv, std::string tervixTerm, std::string app);

// The start of a benchmark that measures for some seconds: its arguments
// (the programs' paths defaulting to these), the seconds of each measurement
// (1 to 600, 10 when not given) and the X display. Returns 0, or the exit
// code after telling why on standard error (2: bad arguments, described by
// `options`; 1: no display).
struct TimedRun {
    Arguments args;
    long seconds = 10;
    Display* display = nullptr;
};
int startTimedRun(int argc, char** argv, const char* name, const char* options, std::string tervixTerm,
                  std::string app, TimedRun& run);

// Gives the window the keyboard focus, as a window manager would on a click.
void focus(Display* display, const Terminal& terminal);

// Lets the X server and the programs settle: flushes, then sleeps.
void settle(Display* display, int milliseconds);

// Where the window is and its size, in pixels; zeros when it is gone.
Placement geometry(Display* display, const Terminal& terminal);
// Moves and resizes the window (no window manager runs: it takes effect as
// asked).
void place(Display* display, const Terminal& terminal, Placement at);

}  // namespace desktop_bench
