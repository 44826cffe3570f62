// Output as a person meets it: `cat` of a generated stream inside each
// terminal, timed from the start of the cat until the terminal answers a
// primary device attributes query (ESC [ c) written right after it. A
// terminal answers only once it has parsed everything before the query, so
// the time covers the whole path: for the app, the pseudo-terminal, the
// daemon, its socket, the app's client and the view's terminal.
//
// The terminals, side by side on one X display, each at about 160 x 50
// cells: tervix-term, the app with its own daemon in a temporary home (one
// pane), and kitty and alacritty when they are on the path. Each pane runs
// this program itself as its driver (`--pane DIR`), which takes a stream's
// path from a FIFO, times the cat and the answer and leaves the time in a
// file; terminals and streams are interleaved, and each pair is run in
// several rounds. Printed per stream and terminal: MB/s (10^6 bytes)
// median (min-max) over the rounds.
//
// The streams, generated here from fixed seeds (16 MiB each unless given):
//   ascii    timestamped log lines, ASCII only
//   sgr      words each in its own random truecolour or 256-colour
//            foreground, most truecolour ones on a random background
//   unicode  lines of random CJK, emoji (presentation selectors, skin tones,
//            ZWJ sequences, flags), Latin under combining marks, pointed
//            Hebrew and ASCII in random turn
//   redraw   full-screen redraws as top-like programs do: every row placed
//            with a cursor position, coloured, rewritten and erased to its end
//   seq      `seq`-style numbers, one per line
//
// `--streams NAME,NAME` runs only those (for a profile of one).
//
// The daemon waits at most half a second for a client that has fallen
// behind, then drops the oldest of its output and tells it so; the app then
// fetches what the replay buffer still holds. A round in which the app fell
// that far behind therefore shows a rate above what it parsed: read the
// medians, and distrust a maximum far above them.
//
//   xvfb-run -a -s "-screen 0 3840x2160x24" build/release/bench/desktop_cat_bench [--streams LIST] [MiB per stream]
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/desktop_terminals.h"
#include "bench/terminal_corpora.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRounds = 3;

// ---- the driver in each pane

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Asks for the device attributes and reads up to the answer's final "c".
bool deviceAttributes() {
    if (!writeAll(STDOUT_FILENO, "\033[c")) return false;
    char c = 0;
    bool introduced = false;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '[') introduced = true;
        if (introduced && c == 'c') return true;
    }
}

int pane(const std::string& dir) {
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
        // The answer comes unechoed and at once; output keeps its newline
        // translation, as for any program.
        mode.c_lflag &= ~tcflag_t(ICANON | ECHO);
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }
    // Read and write: the open never waits, and the FIFO never ends.
    const int jobs = ::open((dir + "/go").c_str(), O_RDWR);
    if (jobs < 0) return 1;
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(jobs, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 1;
        if (c != '\n') {
            line += c;
            continue;
        }
        const std::string path = line;
        line.clear();
        // A clean screen, and nothing of the last stream still on its way.
        writeAll(STDOUT_FILENO, "\033[0m\033[H\033[2J");
        if (!deviceAttributes()) return 1;
        const auto start = Clock::now();
        const pid_t cat = ::fork();
        if (cat == 0) {
            ::execl("/bin/cat", "cat", path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(cat, &status, 0) < 0 && errno == EINTR) {
        }
        const bool answered = deviceAttributes();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        winsize size{};
        ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
        {
            std::ofstream out(dir + "/result.tmp");
            out << (answered && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0) << ' '
                << size.ws_col << ' ' << size.ws_row << '\n';
        }
        std::filesystem::rename(dir + "/result.tmp", dir + "/result");
    }
}

// ---- the streams

std::string repeatedTo(const std::string& corpus, std::size_t size) {
    std::string out;
    out.reserve(size + corpus.size());
    while (out.size() < size) out += corpus;
    return out;
}

std::string sgrWords(std::size_t size) {
    const std::string truecolour = bench::randomTrueColorWords();
    const std::string palette = bench::randomPaletteWords();
    std::string out;
    out.reserve(size + truecolour.size() + palette.size());
    while (out.size() < size) {
        out += truecolour;
        out += palette;
    }
    return out;
}

std::string redraws(std::size_t size) {
    std::mt19937 random(66);
    std::string out;
    out.reserve(size + 16384);
    char cell[64];
    for (unsigned frame = 0; out.size() < size; ++frame) {
        out += "\033[H";
        for (int row = 1; row <= 50; ++row) {
            std::snprintf(cell, sizeof cell, "\033[%d;1H\033[38;5;%um%5u %6.1f%% ", row,
                          unsigned(random() % 256), frame + unsigned(row), double(random() % 1000) / 10.0);
            out += cell;
            for (int col = 0; col < 140; ++col) out += static_cast<char>('!' + (frame + unsigned(row * col)) % 94);
            out += "\033[0m\033[K";
        }
    }
    return out;
}

std::string numbers(std::size_t size) {
    std::string out;
    out.reserve(size + 32);
    for (unsigned long n = 1; out.size() < size; ++n) {
        out += std::to_string(n);
        out += '\n';
    }
    return out;
}

struct Stream {
    std::string name;
    std::string path;
    std::size_t bytes = 0;
};

std::vector<Stream> writeStreams(const std::string& dir, std::size_t size, const std::string& only) {
    std::vector<std::pair<std::string, std::string>> made;
    auto wanted = [&](const std::string& name) {
        return only.empty() || ("," + only + ",").find("," + name + ",") != std::string::npos;
    };
    if (wanted("ascii")) made.emplace_back("ascii", repeatedTo(bench::plainAsciiLog(), size));
    if (wanted("sgr")) made.emplace_back("sgr", sgrWords(size));
    if (wanted("unicode")) made.emplace_back("unicode", repeatedTo(bench::randomMixedText(), size));
    if (wanted("redraw")) made.emplace_back("redraw", redraws(size));
    if (wanted("seq")) made.emplace_back("seq", numbers(size));
    std::vector<Stream> streams;
    for (auto& [name, text] : made) {
        const std::string path = dir + "/" + name + ".stream";
        std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        streams.push_back({name, path, text.size()});
    }
    return streams;
}

// ---- the runner

struct Subject {
    std::unique_ptr<desktop_bench::Terminal> terminal;
    std::string dir;
    int jobs = -1;
    std::string size;
    // Per stream, MB/s of each round.
    std::vector<std::vector<double>> rates;
};

// Opens the pane's FIFO once its driver holds it; -1 after 60 s.
int openJobs(const std::string& dir) {
    const auto until = Clock::now() + 60s;
    while (Clock::now() < until) {
        const int fd = ::open((dir + "/go").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) return fd;
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

// Seconds of one cat in the subject's pane; negative on failure.
double runOne(Subject& s, const Stream& stream) {
    const std::string result = s.dir + "/result";
    std::filesystem::remove(result);
    if (!writeAll(s.jobs, stream.path + "\n")) return -1;
    const auto until = Clock::now() + 600s;
    while (!std::filesystem::exists(result)) {
        if (Clock::now() > until) return -1;
        std::this_thread::sleep_for(5ms);
    }
    std::ifstream in(result);
    double seconds = -1;
    unsigned cols = 0, rows = 0;
    in >> seconds >> cols >> rows;
    s.size = std::to_string(cols) + "x" + std::to_string(rows);
    return seconds;
}

std::string figure(std::vector<double> v) {
    if (v.empty()) return "failed";
    std::sort(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.1f (%.1f-%.1f)", v[v.size() / 2], v.front(), v.back());
    return text;
}

std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--pane") return pane(argv[2]);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string only;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--streams" && i + 1 < argc) only = argv[++i];
        else rest.push_back(argv[i]);
    }
    const desktop_bench::Arguments args =
        desktop_bench::parseArguments(int(rest.size()), rest.data(), TERVIX_TERM_EXE, ORVANE_APP_EXE);
    const long mib = args.number.value_or(16);
    if (!args.ok || mib < 1 || mib > 1024) {
        std::fprintf(stderr, "usage: desktop_cat_bench [--tervix-term PATH] [--app PATH] [--streams ascii,sgr,unicode,"
                             "redraw,seq] [MiB per stream, 1 to 1024; 16 when not given]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "desktop_cat_bench: no X display (run it under xvfb-run -a)\n");
        return 1;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    char pattern[] = "/tmp/desktop_cat_bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string work = pattern;
    const std::vector<Stream> streams = writeStreams(work, std::size_t(mib) << 20, only);
    if (streams.empty()) {
        std::fprintf(stderr, "desktop_cat_bench: no such stream: %s\n", only.c_str());
        return 2;
    }

    desktop_bench::Launcher launch(display, args.tervixTerm, args.app);
    std::vector<Subject> subjects;
    auto driver = [&](const std::string& name) {
        const std::string dir = work + "/" + name;
        std::filesystem::create_directory(dir);
        ::mkfifo((dir + "/go").c_str(), 0600);
        return std::make_pair(dir, std::vector<std::string>{self, "--pane", dir});
    };
    auto add = [&](std::unique_ptr<desktop_bench::Terminal> terminal, const std::string& dir) {
        if (!terminal) return false;
        Subject s;
        s.terminal = std::move(terminal);
        s.dir = dir;
        subjects.push_back(std::move(s));
        return true;
    };
    {
        auto [dir, program] = driver("tervix-term");
        if (!add(launch.tervixTerm(program, {0, 0, 800, 550}), dir)) return 1;
    }
    {
        auto [dir, program] = driver("app");
        if (!add(launch.app(1, {program, {}}, {1340, 0, 1340, 940}), dir)) return 1;
    }
    // Other terminals only where installed; they are never needed.
    for (const char* name : {"kitty", "alacritty"}) {
        const std::string exe = onPath(name);
        if (exe.empty()) continue;
        auto [dir, program] = driver(name);
        std::vector<std::string> options = std::string(name) == "kitty"
                                               ? std::vector<std::string>{"--config", "NONE", "-o",
                                                                          "initial_window_width=160c", "-o",
                                                                          "initial_window_height=50c"}
                                               : std::vector<std::string>{"-o", "window.dimensions.columns=160",
                                                                          "-o", "window.dimensions.lines=50", "-e"};
        options.insert(options.end(), program.begin(), program.end());
        add(launch.other(name, exe, options, {0, 940, 0, 0}), dir);
    }
    for (Subject& s : subjects) {
        s.jobs = openJobs(s.dir);
        if (s.jobs < 0) {
            std::fprintf(stderr, "desktop_cat_bench: %s: its pane's driver does not start\n",
                         s.terminal->name().c_str());
            return 1;
        }
        s.rates.resize(streams.size());
    }
    desktop_bench::settle(display, 3000);

    for (int round = 0; round < kRounds; ++round)
        for (std::size_t n = 0; n < streams.size(); ++n)
            for (Subject& s : subjects) {
                const double seconds = runOne(s, streams[n]);
                if (seconds > 0) s.rates[n].push_back(double(streams[n].bytes) / seconds / 1e6);
                else std::fprintf(stderr, "desktop_cat_bench: %s: %s failed\n", s.terminal->name().c_str(),
                                  streams[n].name.c_str());
            }

    std::printf("cat to the device attributes' answer, %ld MiB per stream, MB/s median (min-max) of %d rounds\n",
                mib, kRounds);
    std::printf("%-10s", "stream");
    for (const Subject& s : subjects)
        std::printf(" %24s", (s.terminal->name() + " " + s.size).c_str());
    std::printf("\n");
    for (std::size_t n = 0; n < streams.size(); ++n) {
        std::printf("%-10s", streams[n].name.c_str());
        for (const Subject& s : subjects) std::printf(" %24s", figure(s.rates[n]).c_str());
        std::printf("\n");
    }
    for (Subject& s : subjects) ::close(s.jobs);
    subjects.clear();
    std::filesystem::remove_all(work);
    XCloseDisplay(display);
    return 0;
}
