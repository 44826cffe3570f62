// Output as a person meets it: `cat` of a generated stream inside each
// terminal, timed from the start of the cat until the terminal answers a
// primary device attributes query (ESC [ c) written right after it. A
// terminal answers only once it has parsed everything before the query, so
// the time covers the whole path: for the app, the pseudo-terminal, the
// daemon, its socket, the app's client and the view's terminal.
//
// The terminals, side by side on one X display, each at 160 x 50 cells in a
// 13-point font (the app's default size): tervix-term, the app with its own
// daemon in a temporary home (one pane), and kitty and alacritty when they
// are on the path. Each window is resized until its pane has that grid, as
// the pseudo-terminal and the terminal itself (CSI 18 t) report it. Each
// pane runs this program itself as its driver (`--pane DIR`), which takes a
// stream's path from a FIFO, times the cat and the answer and leaves the
// time in a file; terminals and streams are interleaved, and each pair is
// run in several rounds. Printed per stream and terminal: MB/s (10^6 bytes)
// median (min-max) over the rounds.
//
// Nothing lost: after each timed cat (outside the timed span) the driver
// asks for the checksum (DECRQCRA) of the whole screen and of each row, and
// each terminal's final screen is compared with tervix-term's of the same
// stream and round: "screen: same", "screen: differs from row N", or "screen:
// not checked" for a terminal that does not answer checksums (kitty and
// alacritty answer none; tervix-term answers only with
// --allow-screen-reads, and the app only with ORVANE_SCREEN_READS=1, both
// of which they are given). The checksum sums the characters of the cells,
// not their colours. The exit status is 1 when a screen differs.
//
// Output lost between the daemon and the app: the daemon waits at most half
// a second for a client that has fallen behind, then drops the oldest of
// its output and tells it so ("output.gap"); the app then attaches again and
// feeds what the replay buffer still holds. The screen may then still end
// right, but the rate is above what the app parsed. Neither program records
// it, so the app reaches its daemon through a relay of this benchmark
// (daemon_tap.h) that counts the gap notices and the attaches; a round with
// either is reported ("lost output ... re-attached") and left out of the
// figures. `--no-tap` connects the app directly, unwatched.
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
//   xvfb-run -a -s "-screen 0 3840x2160x24" build/release/bench/desktop_cat_bench [--streams LIST] [--no-tap]
//       [--tervix-term PATH] [--app PATH] [MiB per stream]
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/daemon_tap.h"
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

// One answer of the terminal, without its introducer and terminator: a
// control sequence (CSI, `kind` '[') or a device control string (DCS, 'P').
struct Reply {
    char kind = 0;
    std::string body;
};

// The terminal's answers as they come on standard input.
class Replies {
  public:
    // The next whole answer; none when none is complete within `wait`.
    std::optional<Reply> next(std::chrono::milliseconds wait) {
        const auto until = Clock::now() + wait;
        for (;;) {
            if (auto reply = cut()) return reply;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd in{STDIN_FILENO, POLLIN, 0};
            if (::poll(&in, 1, static_cast<int>(left.count())) <= 0) continue;
            char bytes[4096];
            const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (n == 0) return std::nullopt;
            if (n > 0) pending_.append(bytes, static_cast<std::size_t>(n));
        }
    }

    // Waits for a control sequence ending in `final` (and starting with
    // `lead`, when given), passing over every other answer; false after `wait`.
    bool await(char final, char lead, std::chrono::milliseconds wait) {
        const auto until = Clock::now() + wait;
        while (Clock::now() < until) {
            const auto reply = next(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
            if (reply && isSequence(*reply, final, lead)) return true;
        }
        return false;
    }

    static bool isSequence(const Reply& reply, char final, char lead) {
        return reply.kind == '[' && !reply.body.empty() && reply.body.back() == final &&
               (!lead || reply.body.front() == lead);
    }

  private:
    std::optional<Reply> cut() {
        for (;;) {
            const std::size_t escape = pending_.find('\033');
            if (escape == std::string::npos) {
                pending_.clear();
                return std::nullopt;
            }
            pending_.erase(0, escape);
            if (pending_.size() < 2) return std::nullopt;
            const char kind = pending_[1];
            if (kind == '[') {
                for (std::size_t i = 2; i < pending_.size(); ++i) {
                    const auto c = static_cast<unsigned char>(pending_[i]);
                    if (c >= 0x40 && c <= 0x7e) {
                        Reply reply{kind, pending_.substr(2, i - 1)};
                        pending_.erase(0, i + 1);
                        return reply;
                    }
                }
                return std::nullopt;
            }
            if (kind == 'P') {
                const std::size_t end = pending_.find("\033\\", 2);
                if (end == std::string::npos) return std::nullopt;
                Reply reply{kind, pending_.substr(2, end - 2)};
                pending_.erase(0, end + 2);
                return reply;
            }
            pending_.erase(0, 1);
        }
    }

    std::string pending_;
};

// The numbers of an answer such as "8;50;160t".
std::vector<int> numbersOf(const std::string& body) {
    std::vector<int> out;
    int n = -1;
    for (const char c : body) {
        if (c >= '0' && c <= '9') {
            n = (n < 0 ? 0 : n * 10) + (c - '0');
        } else {
            if (n >= 0) out.push_back(n);
            n = -1;
        }
    }
    if (n >= 0) out.push_back(n);
    return out;
}

winsize paneSize() {
    winsize size{};
    ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
    return size;
}

// The pane's size as the pseudo-terminal has it, as the terminal reports
// its text area (CSI 18 t) and its cell in pixels (CSI 16 t): "cols rows
// text-cols text-rows cell-width cell-height", 0 for what goes unanswered.
std::string sizeReport(Replies& replies) {
    writeAll(STDOUT_FILENO, "\033[18t\033[16t\033[6n");
    int text[2] = {0, 0};
    int cell[2] = {0, 0};
    const auto until = Clock::now() + 10s;
    while (Clock::now() < until) {
        const auto reply = replies.next(1s);
        if (!reply) continue;
        if (Replies::isSequence(*reply, 'R', 0)) break;
        const std::vector<int> n = numbersOf(reply->body);
        if (!Replies::isSequence(*reply, 't', 0) || n.size() != 3) continue;
        if (n[0] == 8) text[0] = n[2], text[1] = n[1];
        if (n[0] == 6) cell[0] = n[2], cell[1] = n[1];
    }
    const winsize size = paneSize();
    return std::to_string(size.ws_col) + ' ' + std::to_string(size.ws_row) + ' ' + std::to_string(text[0]) +
           ' ' + std::to_string(text[1]) + ' ' + std::to_string(cell[0]) + ' ' + std::to_string(cell[1]);
}

constexpr int kWholeScreen = 1000;

// The checksums (DECRQCRA) of the whole screen and of each row, in that
// order, "-" for each the terminal does not answer.
std::string screenChecksums(Replies& replies, int cols, int rows) {
    std::string ask;
    char query[64];
    std::snprintf(query, sizeof query, "\033[%d;1;1;1;%d;%d*y", kWholeScreen, rows, cols);
    ask += query;
    for (int row = 1; row <= rows; ++row) {
        std::snprintf(query, sizeof query, "\033[%d;1;%d;1;%d;%d*y", row, row, row, cols);
        ask += query;
    }
    // Answered after every checksum before it, by every terminal.
    ask += "\033[6n";
    std::vector<std::string> sums(static_cast<std::size_t>(rows) + 1, "-");
    if (writeAll(STDOUT_FILENO, ask)) {
        const auto until = Clock::now() + 30s;
        while (Clock::now() < until) {
            const auto reply = replies.next(1s);
            if (!reply) continue;
            if (Replies::isSequence(*reply, 'R', 0)) break;
            // "<id>!~<hex>"
            const std::size_t mark = reply->body.find("!~");
            if (reply->kind != 'P' || mark == std::string::npos) continue;
            const int id = std::atoi(reply->body.substr(0, mark).c_str());
            std::string hex = reply->body.substr(mark + 2);
            for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (id == kWholeScreen) sums[0] = hex;
            else if (id >= 1 && id <= rows) sums[static_cast<std::size_t>(id)] = hex;
        }
    }
    std::string out;
    for (const std::string& sum : sums) out += ' ' + sum;
    return out;
}

// One stream: cleared screen, the timed cat up to the answer of the
// device attributes, then (untimed) the screen's checksums. "seconds cols
// rows checksums...", seconds negative on failure.
std::string catStream(Replies& replies, const std::string& path) {
    // A clean screen, and nothing of the last stream still on its way. A
    // cursor position report, so that late answers to earlier device
    // attribute queries are passed over.
    writeAll(STDOUT_FILENO, "\033[0m\033[H\033[2J\033[6n");
    if (!replies.await('R', 0, 60s)) return "-1 0 0";
    const auto start = Clock::now();
    const pid_t cat = ::fork();
    if (cat == 0) {
        ::execl("/bin/cat", "cat", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(cat, &status, 0) < 0 && errno == EINTR) {
    }
    // A query lost on its way (output the daemon dropped comes back only as
    // history, which answers nothing) is asked again.
    bool answered = false;
    while (!answered && Clock::now() - start < 600s && writeAll(STDOUT_FILENO, "\033[c"))
        answered = replies.await('c', '?', 10s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool ok = answered && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const winsize size = paneSize();
    char head[64];
    std::snprintf(head, sizeof head, "%.6f %u %u", ok ? seconds : -1.0, unsigned(size.ws_col),
                  unsigned(size.ws_row));
    return head + screenChecksums(replies, size.ws_col, size.ws_row);
}

int pane(const std::string& dir) {
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
        // Answers come unechoed and at once; output keeps its newline
        // translation, as for any program.
        mode.c_lflag &= ~tcflag_t(ICANON | ECHO);
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }
    // Read and write: the open never waits, and the FIFO never ends.
    const int jobs = ::open((dir + "/go").c_str(), O_RDWR);
    if (jobs < 0) return 1;
    Replies replies;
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
        const std::string job = line;
        line.clear();
        const std::string result = job == "size" ? sizeReport(replies) : catStream(replies, job);
        {
            std::ofstream out(dir + "/result.tmp");
            out << result << '\n';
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

constexpr int kCols = 160;
constexpr int kRows = 50;
// The app's own default, given to the others too: the same cells to draw.
constexpr int kFontPoints = 13;

// What the pane's driver left of one cat.
struct Outcome {
    double seconds = -1;
    int cols = 0;
    int rows = 0;
    // Checksums of the whole screen, then of each row; "-" unanswered.
    std::vector<std::string> sums;
    // Gap notices and re-attaches on the app's way from its daemon.
    desktop_bench::DaemonTap::Counts lost;
};

struct Subject {
    std::unique_ptr<desktop_bench::Terminal> terminal;
    std::string dir;
    int jobs = -1;
    std::string size;
    // Per stream, per round.
    std::vector<std::vector<Outcome>> outcomes;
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

// Gives the pane's driver a job and returns the words of its result; none
// when no result comes within `wait`.
std::optional<std::vector<std::string>> job(Subject& s, const std::string& line, std::chrono::seconds wait) {
    const std::string result = s.dir + "/result";
    std::filesystem::remove(result);
    if (!writeAll(s.jobs, line + "\n")) return std::nullopt;
    const auto until = Clock::now() + wait;
    while (!std::filesystem::exists(result)) {
        if (Clock::now() > until) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    std::ifstream in(result);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

struct PaneSize {
    int cols = 0, rows = 0;          // the pseudo-terminal's
    int textCols = 0, textRows = 0;  // the terminal's own (CSI 18 t)
    int cellWidth = 0, cellHeight = 0;
    bool operator==(const PaneSize&) const = default;
};

PaneSize paneSizeOf(Subject& s) {
    const auto words = job(s, "size", 30s);
    PaneSize size;
    if (!words || words->size() != 6) return size;
    int* fields[] = {&size.cols, &size.rows, &size.textCols, &size.textRows, &size.cellWidth, &size.cellHeight};
    for (std::size_t i = 0; i < 6; ++i) *fields[i] = std::atoi((*words)[i].c_str());
    return size;
}

// Resizes the window until the pane is kCols x kRows, as both the
// pseudo-terminal and the terminal itself have it; false when it does not
// get there.
bool fit(Display* display, Subject& s) {
    PaneSize size = paneSizeOf(s);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const bool textAgrees = size.textCols == 0 || (size.textCols == kCols && size.textRows == kRows);
        if (size.cols == kCols && size.rows == kRows && textAgrees) return true;
        if (size.cols <= 0 || size.rows <= 0) return false;
        desktop_bench::Placement at = desktop_bench::geometry(display, *s.terminal);
        // Without a cell size from the terminal, the window's share per cell
        // (too large by its margins) gets closer each turn.
        const double cellWidth = size.cellWidth > 0 ? size.cellWidth : double(at.width) / size.cols;
        const double cellHeight = size.cellHeight > 0 ? size.cellHeight : double(at.height) / size.rows;
        at.width += int(std::lround((kCols - size.cols) * cellWidth));
        at.height += int(std::lround((kRows - size.rows) * cellHeight));
        desktop_bench::place(display, *s.terminal, at);
        // The new size reaches the program through the terminal (and the
        // app's daemon): wait until it shows, then until it stays.
        const auto until = Clock::now() + 5s;
        PaneSize now = paneSizeOf(s);
        while (now == size && Clock::now() < until) {
            std::this_thread::sleep_for(100ms);
            now = paneSizeOf(s);
        }
        for (PaneSize again; (again = paneSizeOf(s)) != now && Clock::now() < until + 5s;) now = again;
        size = now;
    }
    return false;
}

// Puts the windows in rows of two, each where the ones before it end.
void layOut(Display* display, std::vector<Subject>& subjects) {
    int x = 0, y = 0, rowHeight = 0;
    for (std::size_t n = 0; n < subjects.size(); ++n) {
        desktop_bench::Placement at = desktop_bench::geometry(display, *subjects[n].terminal);
        if (n % 2 == 0 && n > 0) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        at.x = x;
        at.y = y;
        desktop_bench::place(display, *subjects[n].terminal, at);
        x += at.width;
        rowHeight = std::max(rowHeight, at.height);
    }
}

// One cat in the subject's pane.
Outcome runOne(Subject& s, const Stream& stream) {
    const desktop_bench::DaemonTap* tap = s.terminal->tap();
    const auto before = tap ? tap->counts() : desktop_bench::DaemonTap::Counts{};
    Outcome outcome;
    const auto words = job(s, stream.path, 900s);
    if (tap) outcome.lost = tap->counts().since(before);
    if (!words || words->size() < 3) return outcome;
    outcome.seconds = std::atof((*words)[0].c_str());
    outcome.cols = std::atoi((*words)[1].c_str());
    outcome.rows = std::atoi((*words)[2].c_str());
    outcome.sums.assign(words->begin() + 3, words->end());
    s.size = std::to_string(outcome.cols) + "x" + std::to_string(outcome.rows);
    return outcome;
}

// The final screen of one cat against the reference's of the same stream
// and round: empty when they match, else what differs or why it could not
// be told. `differs` is set when they were compared and do not match.
std::string screenVerdict(const Outcome& mine, const Outcome& reference, bool& differs) {
    differs = false;
    // A real checksum counts every cell, blank ones as spaces: a zero is a
    // refusal.
    auto answered = [](const Outcome& o) { return !o.sums.empty() && o.sums[0] != "-"; };
    auto refused = [](const Outcome& o) { return o.sums[0] == "0000"; };
    if (mine.seconds < 0 || reference.seconds < 0) return "not checked (the cat failed)";
    if (!answered(reference) || refused(reference)) return "not checked (no checksums from tervix-term)";
    if (!answered(mine)) return "not checked";
    if (refused(mine)) return "not checked (checksums refused)";
    if (mine.cols != reference.cols || mine.rows != reference.rows)
        return "not checked (" + std::to_string(mine.cols) + "x" + std::to_string(mine.rows) + " against " +
               std::to_string(reference.cols) + "x" + std::to_string(reference.rows) + ")";
    for (std::size_t row = 1; row < mine.sums.size() && row < reference.sums.size(); ++row)
        if (mine.sums[row] != reference.sums[row]) {
            differs = true;
            return "differs from row " + std::to_string(row);
        }
    if (mine.sums[0] != reference.sums[0]) {
        differs = true;
        return "differs";
    }
    return "";
}

std::string lostText(const desktop_bench::DaemonTap::Counts& c) {
    std::string text = c.attaches ? "re-attached" : "gap notices";
    if (c.attaches > 1) text += " " + std::to_string(c.attaches) + " times";
    text += " (" + std::to_string(c.gaps) + (c.gaps == 1 ? " gap, " : " gaps, ") + std::to_string(c.missed) +
            " messages dropped" + (c.shortReplays ? ", replay short of them" : "") + ")";
    return text;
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
    bool tapped = true;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--streams" && i + 1 < argc) only = argv[++i];
        else if (std::string(argv[i]) == "--no-tap") tapped = false;
        else rest.push_back(argv[i]);
    }
    const desktop_bench::Arguments args =
        desktop_bench::parseArguments(int(rest.size()), rest.data(), TERVIX_TERM_EXE, ORVANE_APP_EXE);
    const long mib = args.number.value_or(16);
    if (!args.ok || mib < 1 || mib > 1024) {
        std::fprintf(stderr, "usage: desktop_cat_bench [--tervix-term PATH] [--app PATH] [--streams ascii,sgr,unicode,"
                             "redraw,seq] [--no-tap] [MiB per stream, 1 to 1024; 16 when not given]\n");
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
    const std::string points = std::to_string(kFontPoints);
    {
        // The reference: the library's own terminal, which lets the driver
        // read its screen back.
        auto [dir, program] = driver("tervix-term");
        std::vector<std::string> command{"--allow-screen-reads", "--font-size", points,
                                         "--cols", std::to_string(kCols), "--rows", std::to_string(kRows)};
        if (!add(launch.tervixTerm(program, {0, 0, 0, 0}, command), dir)) return 1;
    }
    {
        auto [dir, program] = driver("app");
        if (!add(launch.app(1, {program, {}}, {1900, 0, 1800, 1100}, {tapped}), dir)) return 1;
    }
    // Other terminals only where installed; they are never needed.
    for (const char* name : {"kitty", "alacritty"}) {
        const std::string exe = onPath(name);
        if (exe.empty()) continue;
        auto [dir, program] = driver(name);
        const std::string cols = std::to_string(kCols), rows = std::to_string(kRows);
        std::vector<std::string> options =
            std::string(name) == "kitty"
                ? std::vector<std::string>{"--config", "NONE", "-o", "font_size=" + points, "-o",
                                           "initial_window_width=" + cols + "c", "-o",
                                           "initial_window_height=" + rows + "c"}
                : std::vector<std::string>{"-o", "font.size=" + points, "-o", "window.dimensions.columns=" + cols,
                                           "-o", "window.dimensions.lines=" + rows, "-e"};
        options.insert(options.end(), program.begin(), program.end());
        add(launch.other(name, exe, options, {subjects.size() % 2 ? 1900 : 0, 1100, 0, 0}), dir);
    }
    for (Subject& s : subjects) {
        s.jobs = openJobs(s.dir);
        if (s.jobs < 0) {
            std::fprintf(stderr, "desktop_cat_bench: %s: its pane's driver does not start\n",
                         s.terminal->name().c_str());
            return 1;
        }
        s.outcomes.resize(streams.size());
    }
    desktop_bench::settle(display, 2000);
    // The same grid everywhere, so that the screens can be compared.
    for (Subject& s : subjects)
        if (!fit(display, s)) {
            const PaneSize size = paneSizeOf(s);
            std::fprintf(stderr, "desktop_cat_bench: %s: its pane stays %dx%d (the terminal says %dx%d), not %dx%d\n",
                         s.terminal->name().c_str(), size.cols, size.rows, size.textCols, size.textRows, kCols,
                         kRows);
        }
    layOut(display, subjects);
    desktop_bench::settle(display, 2000);

    for (int round = 0; round < kRounds; ++round)
        for (std::size_t n = 0; n < streams.size(); ++n)
            for (Subject& s : subjects) {
                Outcome outcome = runOne(s, streams[n]);
                if (outcome.seconds <= 0)
                    std::fprintf(stderr, "desktop_cat_bench: %s: %s failed\n", s.terminal->name().c_str(),
                                 streams[n].name.c_str());
                s.outcomes[n].push_back(std::move(outcome));
            }

    std::printf("cat to the device attributes' answer, %ld MiB per stream, MB/s median (min-max) of %d rounds\n",
                mib, kRounds);
    std::printf("%-10s", "stream");
    for (const Subject& s : subjects)
        std::printf(" %26s", (s.terminal->name() + " " + s.size).c_str());
    std::printf("\n");
    // Rounds in which the app lost output count nowhere in the figures.
    for (std::size_t n = 0; n < streams.size(); ++n) {
        std::printf("%-10s", streams[n].name.c_str());
        for (const Subject& s : subjects) {
            std::vector<double> rates;
            int lost = 0;
            for (const Outcome& o : s.outcomes[n]) {
                if (o.lost.any()) ++lost;
                else if (o.seconds > 0) rates.push_back(double(streams[n].bytes) / o.seconds / 1e6);
            }
            std::string cell = lost == kRounds ? "lost output" : figure(rates);
            if (lost > 0 && lost < kRounds) cell += " [" + std::to_string(lost) + " lost]";
            std::printf(" %26s", cell.c_str());
        }
        std::printf("\n");
    }

    // Per stream and terminal, over the rounds: the final screen against
    // tervix-term's, and what the app lost on the way from its daemon.
    bool anyDiffers = false;
    std::printf("\nfinal screens against tervix-term's%s\n",
                tapped ? ", and output lost between the app and its daemon" : " (lost output not watched: --no-tap)");
    for (std::size_t n = 0; n < streams.size(); ++n)
        for (std::size_t t = 1; t < subjects.size(); ++t) {
            const Subject& s = subjects[t];
            std::string screen;
            int same = 0;
            for (std::size_t r = 0; r < s.outcomes[n].size(); ++r) {
                bool differs = false;
                const std::string verdict = screenVerdict(s.outcomes[n][r], subjects[0].outcomes[n][r], differs);
                anyDiffers = anyDiffers || differs;
                if (verdict.empty()) ++same;
                else if (screen.empty() || differs)
                    screen = verdict + (differs ? " (round " + std::to_string(r + 1) + ")" : "");
                if (differs) break;
            }
            if (same == kRounds) screen = "same";
            else if (same > 0 && screen.rfind("differs", 0) != 0)
                screen = "same in " + std::to_string(same) + " of " + std::to_string(kRounds) + " rounds, " + screen;
            std::string line = "screen: " + screen;
            if (s.terminal->tap()) {
                std::string lost;
                for (std::size_t r = 0; r < s.outcomes[n].size(); ++r)
                    if (s.outcomes[n][r].lost.any())
                        lost += "; lost output in round " + std::to_string(r + 1) + ": " +
                                lostText(s.outcomes[n][r].lost);
                line += lost.empty() ? "; lost output: none" : lost;
            }
            std::printf("%-10s %-12s %s\n", streams[n].name.c_str(), s.terminal->name().c_str(), line.c_str());
        }

    for (Subject& s : subjects) ::close(s.jobs);
    subjects.clear();
    std::filesystem::remove_all(work);
    XCloseDisplay(display);
    return anyDiffers ? 1 : 0;
}
