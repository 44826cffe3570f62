// A pane's output and a keystroke's round trip through the daemon's socket
// protocol, beside the same figures for a bare pseudo-terminal in the same run.
//
// The daemon side runs in process: a terminal table and one `server::handle`
// task per client on the daemon's run-time (one event loop per processor); each client is the far
// end of a unix socket pair, read by a plain blocking thread that cuts frames and Base64-decodes
// every output message, as a client would. The pane programs are the same shell lines on both
// sides, in raw mode without echo so both count the same bytes:
//
//   Throughput: `cat` of a large file (256 MiB by default) to one attached
//   client, then to each of four clients attached at once (the slowest one's
//   figure; "gaps" counts the output gaps the clients were told of and
//   "missed" the messages those lost, which a client that reads as fast as
//   it can never does; "delivered_share" is the share of the bytes the
//   clients received, 1 when none was lost). A busy client reads one pane's
//   output but stops for a quarter of a second after every 64 MiB, as an
//   app busy drawing may: it keeps up on average, and loses nothing either.
//   Latency: one byte of input written as an "input" frame on the socket by
//   this plain client, timed until its "output" frame comes back from the
//   pane's `stty raw -echo; exec cat`: p50, p90 and p99 in microseconds over
//   five times 2,000 round trips (`--keystrokes`), in runs of 250 keys each
//   after 25 keys of warm-up; items per second are round trips. Run by run
//   the daemon's keys take turns with the same keys on a bare pty
//   ("pty_p50_us", …), through tmux and through dtach, each when installed
//   (a server of its own on a socket in a fresh directory, running the same
//   pane program, and its own client attached on a pty of ours, as a person
//   at a terminal meets it): "tmux_p50_us", "dtach_p50_us", …, and
//   "p50_of_tmux", "p99_of_dtach", … divide the daemon's figure by theirs.
//   Every side is timed alike, in one thread, from the write of a key to the
//   blocking read that returns its echo.
//   The same throughput and keystrokes through the built `orvane-daemon` as
//   a process of its own (BM_DaemonProcess…), as clients meet it. For one
//   client that keeps up, each throughput iteration also runs the same `cat`
//   through dtach, read from its client ("dtach_MBps" the bytes that came
//   over the time until they had; "dtach_share" the share of the file that
//   came, below 1 when dtach dropped output; "of_dtach": the daemon's rate
//   divided by dtach's, higher is better).
//   Among floods: the same keystroke for a client of a quiet pane while 50
//   other panes run `yes`, read by 30 clients, beside its idle figures.
//   Stalled client: one client reads the whole output while a second one,
//   attached too, never reads; "rss_growth_MiB" is what that cost this
//   process, "fast_missed" and "fast_share" what the reading client lost and
//   received, "stalled_gaps" the gaps the other was told of when it read at
//   last, "stalled_share" the share of the output it still received.
//   Spawn among panes: a "spawn" request's round trip for the 1st and the
//   200th pane of a daemon whose panes have each filled their replay buffer
//   ("first_ms", "pane200_ms": medians over the iterations), which shows
//   what a growing daemon costs a spawn.
//
// Each socket figure carries "of_pty": its ratio to the pty figure
// (throughput: higher is better; latency: lower is better). Each throughput
// iteration reads the same `cat` straight from a pty first ("pty_MBps"), so
// the ratio compares runs made side by side; the socket keystrokes take
// turns with runs of keystrokes on a bare pty ("pty_p50_us", "pty_p99_us"),
// which their ratios divide by.
//
//   daemon_socket_bench [--size_mib=N] [--keystrokes=N] [benchmark flags]
//
// Release build (`cmake --preset release`), then from build/release/bench,
// for instance the issue's figures through the daemon as a process:
//   ./daemon_socket_bench --benchmark_filter='BM_DaemonProcess(Keystroke|OneClient)'
// tmux and dtach are measured only when installed (`apt-get install tmux
// dtach`); they are never needed by the product or its tests.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <poll.h>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/terminal_corpora.h"
#ifdef ORVANE_DAEMON_EXE
#include "app/tests/daemon_process.h"
#endif
#include "daemon/protocol/frame_codec.h"
#include "daemon/server/connection.h"
#include "daemon/server/run_time.h"
#include "daemon/terminals/pty.h"
#include "support/base64.h"
#include "support/posix/open_file_limit.h"
#include "support/posix/pty.h"
#include "support/posix/spawn.h"
#include "support/posix/subprocess.h"

namespace {

using Clock = std::chrono::steady_clock;

std::size_t g_size = 256u << 20;
int g_keystrokes = 2000;

// Written by the first benchmark that needs it: writing (and the system's
// writing back) a large file would stall the keystrokes of a run without it.
std::optional<std::string> g_output_file;

const std::string& output_file() {
    if (!g_output_file) g_output_file = bench::writeLogFile("orvane-socket-bench", g_size);
    return *g_output_file;
}

// Prints "R" once the terminal is raw and silent, waits for one byte of
// input, then runs the program.
std::vector<std::string> pane_command(const std::string& program) {
    return {"sh", "-c", "stty raw -echo; printf R; head -c1 >/dev/null; exec " + program};
}
std::string cat_file() {
    return "cat '" + output_file() + "'";
}

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
    return samples[at];
}

double rss_mib() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// ---------------------------------------------------------------- bare pty

struct Pty {
    posix::Fd master;
    std::optional<posix::ChildProcess> child;

    static std::unique_ptr<Pty> start(const std::vector<std::string>& argv) {
        auto pair = posix::open_pty({80, 24});
        if (!pair) return nullptr;
        posix::SpawnRequest request{argv, {"PATH=/usr/bin:/bin"}, std::nullopt};
        auto child = posix::spawn_on_pty(request, pair->slave.get());
        if (!child) return nullptr;
        pair->slave.reset();
        auto pty = std::make_unique<Pty>();
        pty->master = std::move(pair->master);
        pty->child.emplace(std::move(child.value()));
        char ready = 0;
        if (::read(pty->master.get(), &ready, 1) != 1 || ready != 'R') return nullptr;
        return pty;
    }
    ~Pty() {
        if (child) {
            (void)child->killer().kill();
            master.reset();
            (void)child->wait();
        }
    }
};

// One `cat` of the file on a fresh pty, read straight by this thread; the
// seconds it took, or a negative value when the program could not start.
double cat_straight_from_pty(std::vector<char>& buffer, std::uint64_t& total) {
    auto pty = Pty::start(pane_command(cat_file()));
    if (!pty) return -1;
    const auto start = Clock::now();
    (void)posix::write_all(pty->master.get(), "x", 1);
    for (;;) {
        const ssize_t n = ::read(pty->master.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_PtyThroughput(benchmark::State& state) {
    std::vector<char> buffer(pty::kReadSize);
    std::uint64_t total = 0;
    for (auto _ : state) {
        const double seconds = cat_straight_from_pty(buffer, total);
        if (seconds < 0) {
            state.SkipWithError("cannot start the pane program");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

// Starts `cat` on a pty for keystrokes; null when it cannot start.
std::unique_ptr<Pty> start_echo_pty() {
    auto pty = Pty::start(pane_command("cat"));
    if (pty) (void)posix::write_all(pty->master.get(), "x", 1);
    return pty;
}

// Blocks until `key` comes out of `fd`, reading into `buffer`; false when
// the far end is gone. Nothing but the read waits: no poll, no timer.
bool echo_read(int fd, char key, std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (std::memchr(buffer.data(), key, static_cast<std::size_t>(n))) return true;
    }
}

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One key written straight to the pty and its echo read back: microseconds,
// or a negative value when the pane program is gone.
double pty_keystroke(Pty& pty, int i) {
    const char key = static_cast<char>('a' + i % 26);
    char echoed[64];
    const auto start = Clock::now();
    if (!posix::write_all(pty.master.get(), &key, 1) || !echo_read(pty.master.get(), key, echoed))
        return -1;
    return micros_since(start);
}

void BM_PtyKeystroke(benchmark::State& state) {
    auto pty = start_echo_pty();
    if (!pty) {
        state.SkipWithError("cannot start the pane program");
        return;
    }
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(g_keystrokes));
    for (auto _ : state) {
        samples.clear();
        for (int i = 0; i < g_keystrokes; ++i) {
            const double took = pty_keystroke(*pty, i);
            if (took < 0) {
                state.SkipWithError("the pane program ended");
                return;
            }
            samples.push_back(took);
        }
    }
    state.SetItemsProcessed(state.iterations() * g_keystrokes);
    state.counters["p50_us"] = percentile(samples, 0.50);
    state.counters["p99_us"] = percentile(samples, 0.99);
}

// ---------------------------------------------------------------- peers

// A peer's own client (tmux's, dtach's) attached on a pty of ours: keys go
// into that pty and their echo comes back out of it, as they would for a
// person at a terminal.
class PeerClient {
  public:
    ~PeerClient() { stop(); }

    // False when the client cannot start.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        auto pair = posix::open_pty({80, 24});
        if (!pair) return false;
        posix::SpawnRequest request{argv, env, std::nullopt};
        auto child = posix::spawn_on_pty(request, pair->slave.get());
        if (!child) return false;
        pair->slave.reset();
        master_ = std::move(pair->master);
        child_.emplace(std::move(child.value()));
        return true;
    }

    // Hangs up the client's terminal, which ends it; one that has not ended
    // a second later is killed. No signal is sent first: dtach's client can
    // hang in its hang-up handler while it is ending on its own.
    void stop() {
        if (!child_) return;
        master_.reset();
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        for (;;) {
            auto ended = child_->try_wait();
            if (!ended || *ended) break;
            if (Clock::now() > deadline) {
                (void)child_->signal(SIGKILL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        (void)child_->wait();
        child_.reset();
    }

    // Waits until the client has put its terminal in raw mode, so that what
    // is typed next reaches it at once and unechoed.
    bool wait_raw(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            termios mode{};
            if (::tcgetattr(master_.get(), &mode) == 0 && !(mode.c_lflag & (ICANON | ECHO)))
                return true;
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    bool type(char key) { return posix::write_all(master_.get(), &key, 1).ok(); }

    // One key into the client and its echo out of it: microseconds, or a
    // negative value when the client ended (or was hung up) first.
    double keystroke(int i) {
        // Letters that no sequence tmux writes to redraw a line ends with.
        static constexpr std::string_view kKeys = "abdefgijknopsuvwxyz";
        const char key = kKeys[static_cast<std::size_t>(i) % kKeys.size()];
        const auto start = Clock::now();
        if (!type(key) || !echo_read(master_.get(), key, buffer_)) return -1;
        return micros_since(start);
    }

    // Ends the client from another thread, so that a keystroke blocked on
    // an echo that never comes returns.
    void hang_up() {
        if (child_) (void)child_->signal(SIGKILL);
    }

    // Reads the client's output until `byte` has come (true) or `limit`
    // has passed without it.
    bool read_until(char byte, std::chrono::milliseconds limit) {
        bool found = false;
        (void)read_for(limit, [&](std::string_view bytes) {
            found = bytes.find(byte) != std::string_view::npos;
            return found;
        });
        return found;
    }

    // Reads until `total` bytes have come: how many did (fewer when the
    // client ended or `limit` passed first).
    std::uint64_t read_bytes(std::uint64_t total, std::chrono::milliseconds limit) {
        std::uint64_t got = 0;
        (void)read_for(limit, [&](std::string_view bytes) {
            got += bytes.size();
            return got >= total;
        });
        return got;
    }

  private:
    // Hands each read to `enough` until it says so (true); false when the
    // client ended or `limit` passed first.
    template <typename Enough>
    bool read_for(std::chrono::milliseconds limit, Enough enough) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0) return false;
            pollfd ready{master_.get(), POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            const ssize_t n = ::read(master_.get(), buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if (enough(std::string_view(buffer_.data(), static_cast<std::size_t>(n)))) return true;
        }
    }

    posix::Fd master_;
    std::optional<posix::ChildProcess> child_;
    std::vector<char> buffer_ = std::vector<char>(1 << 16);
};

// A fresh directory for a peer's socket, removed with it.
struct PeerDir {
    std::string path;
    PeerDir() {
        char dir[] = "/tmp/orvane-bench-peer-XXXXXX";
        if (::mkdtemp(dir)) path = dir;
    }
    ~PeerDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

std::vector<std::string> peer_environment(const std::string& home) {
    return {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "HOME=" + home, "LC_ALL=C.UTF-8"};
}

bool run_peer_command(const std::vector<std::string>& argv, const std::string& home) {
    posix::SubprocessRequest request{argv, peer_environment(home), std::nullopt,
                                     std::chrono::milliseconds(10000)};
    auto done = posix::run_subprocess(request);
    return done && !done->timed_out && done->status.success();
}

// A tmux server of its own, on a socket in a fresh directory, running the
// same pane program, and a tmux client attached to it.
class Tmux {
  public:
    // None when tmux is not installed or does not start.
    static std::unique_ptr<Tmux> start() {
        auto tmux = std::unique_ptr<Tmux>(new Tmux());
        if (tmux->dir_.path.empty()) return nullptr;
        tmux->socket_ = tmux->dir_.path + "/socket";
        const std::string pane = "stty raw -echo; printf R; head -c1 >/dev/null; exec cat";
        if (!tmux->command({"new-session", "-d", "-x", "80", "-y", "24", pane, ";", "set", "-g",
                            "status", "off"}))
            return nullptr;
        if (!tmux->client_.start({"tmux", "-u", "-S", tmux->socket_, "attach"},
                                 peer_environment(tmux->dir_.path)))
            return nullptr;
        // The pane's "R" drawn, then the program let go; whatever tmux still
        // says about the screen comes before the first key.
        if (!tmux->client_.read_until('R', std::chrono::seconds(10))) return nullptr;
        (void)tmux->client_.type('x');
        (void)tmux->client_.read_until('\0', std::chrono::milliseconds(300));
        return tmux;
    }

    ~Tmux() {
        client_.stop();
        if (!socket_.empty()) (void)command({"kill-server"});
    }

    PeerClient& client() { return client_; }

  private:
    Tmux() = default;

    bool command(std::vector<std::string> args) const {
        std::vector<std::string> argv{"tmux", "-u", "-f", "/dev/null", "-S", socket_};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_peer_command(argv, dir_.path);
    }

    PeerDir dir_;
    std::string socket_;
    PeerClient client_;
};

// A dtach master of its own on a socket in a fresh directory, running the
// pane program, and a dtach client attached to it. dtach keeps no output for
// a client that is not there yet, so the pane tells of its raw mode through a
// file (its process id, to end it with) and waits for a key before it runs
// `program`.
class Dtach {
  public:
    // None when dtach is not installed or does not start.
    static std::unique_ptr<Dtach> start(const std::string& program) {
        auto dtach = std::unique_ptr<Dtach>(new Dtach());
        const std::string& dir = dtach->dir_.path;
        if (dir.empty()) return nullptr;
        const std::string socket = dir + "/socket";
        const std::string pane = "stty raw -echo; echo $$ >'" + dir + "/p'; mv '" + dir +
                                 "/p' '" + dir + "/pid'; head -c1 >/dev/null; exec " + program;
        const std::vector<std::string> options{"-E", "-r", "none", "-z"};
        std::vector<std::string> create{"dtach", "-n", socket};
        create.insert(create.end(), options.begin(), options.end());
        create.insert(create.end(), {"sh", "-c", pane});
        if (!run_peer_command(create, dir)) return nullptr;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!(std::ifstream(dir + "/pid") >> dtach->pane_)) {
            if (Clock::now() > deadline) return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::vector<std::string> attach{"dtach", "-a", socket};
        attach.insert(attach.end(), options.begin(), options.end());
        if (!dtach->client_.start(attach, peer_environment(dir))) return nullptr;
        if (!dtach->client_.wait_raw(std::chrono::seconds(10))) return nullptr;
        return dtach;
    }

    // The pane's program let go; for `cat`, until a key comes back from it.
    bool release() { return client_.type('x'); }
    bool echoing() {
        for (int tries = 0; tries < 50; ++tries) {
            if (client_.type('+') && client_.read_until('+', std::chrono::milliseconds(200))) {
                (void)client_.read_until('\0', std::chrono::milliseconds(100));
                return true;
            }
        }
        return false;
    }

    ~Dtach() {
        // The master ends with its program, and the client with the master.
        if (pane_ > 0) ::kill(pane_, SIGKILL);
        client_.stop();
    }

    PeerClient& client() { return client_; }
    std::uint64_t read_bytes(std::uint64_t total, std::chrono::milliseconds limit) {
        return client_.read_bytes(total, limit);
    }

  private:
    Dtach() = default;

    PeerDir dir_;
    pid_t pane_ = 0;
    PeerClient client_;
};

// One `cat` of the file through dtach, read from its client until all of it
// came or the client ended: how long that took and how many bytes came
// (fewer than the file when dtach dropped some); none when dtach is absent.
struct Relay {
    double seconds = 0;
    std::uint64_t bytes = 0;
};
std::optional<Relay> cat_through_dtach() {
    auto dtach = Dtach::start(cat_file());
    if (!dtach) return std::nullopt;
    const auto start = Clock::now();
    if (!dtach->release()) return std::nullopt;
    Relay relay;
    relay.bytes = dtach->read_bytes(g_size, std::chrono::minutes(5));
    relay.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return relay;
}

// ---------------------------------------------------------------- the daemon

// The daemon's run-time and terminal table, in this process.
class Daemon {
  public:
    Daemon() : terminals_(pty::Terminals::create()) { runtime_.start(); }
    ~Daemon() {
        runtime_.stop();
        terminals_->wait_threads();
    }

    // A new connection served by server::handle; the result is the client's
    // end as a blocking descriptor.
    int connect() {
        const auto executor = asio::make_strand(runtime_.next());
        asio::local::stream_protocol::socket server(executor), client(executor);
        asio::local::connect_pair(server, client);
        asio::co_spawn(executor, server::handle(std::move(server), terminals_, json::Value()),
                       asio::detached);
        return client.release();
    }

    pty::Terminals& terminals() { return *terminals_; }
    bool ready() const { return true; }
    // Waits until every pane has ended.
    void settle() { terminals_->wait_threads(); }

  private:
    std::shared_ptr<pty::Terminals> terminals_;
    startup::RunTime runtime_;
};

#ifdef ORVANE_DAEMON_EXE
// The built orvane-daemon as a process of its own in a temporary home, as
// clients meet it; killed at the end, which ends its panes.
class DaemonProcess {
  public:
    DaemonProcess() : socket_(home_.path() / "daemon.sock"), process_(home_.path(), socket_) {}

    bool ready() const { return process_.pid() > 0 && process_.waitAccepting(); }
    // A new connection; -1 when the daemon does not answer.
    int connect() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        ::close(fd);
        return -1;
    }
    // Each pane's `cat` ends by itself.
    void settle() {}

  private:
    app::e2e::TempDir home_;
    std::filesystem::path socket_;
    app::e2e::DaemonProcess process_;
};
#endif

// One client: frames in and out over a blocking socket, output decoded.
class Client {
  public:
    explicit Client(int fd) : fd_(fd), buffer_(1 << 16), decoded_(1 << 16) {}
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;

    bool send(std::string_view payload) {
        std::string frame;
        if (!protocol::append_frame(payload, frame)) return false;
        return posix::write_all(fd_, frame.data(), frame.size()).ok();
    }

    // The next frame's payload, or empty when the connection ended.
    std::string_view next() {
        for (;;) {
            if (!pending_.empty()) {
                auto status = decoder_.decode(pending_);
                if (status == protocol::FrameDecoder::Status::Frame) return decoder_.frame();
                if (status == protocol::FrameDecoder::Status::TooLarge) return {};
                continue;
            }
            const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return {};
            pending_ = std::string_view(buffer_.data(), static_cast<std::size_t>(n));
        }
    }

    // The next frame of the given type ("attached", "spawned", …).
    std::string next_reply(std::string_view type) {
        const std::string tag = "\"type\":\"" + std::string(type) + "\"";
        for (;;) {
            std::string_view frame = next();
            if (frame.empty()) return {};
            if (frame.find(tag) != std::string_view::npos) return std::string(frame);
            take_output(frame);
        }
    }

    // Reads until the stream end reaches `end`.
    bool read_until(std::uint64_t end) {
        while (end_ < end) {
            std::string_view frame = next();
            if (frame.empty()) return false;
            take_output(frame);
        }
        return true;
    }

    std::uint64_t end() const { return end_; }
    std::uint64_t bytes() const { return bytes_; }
    // Output gaps told, and the messages they said were lost.
    std::uint64_t gaps() const { return gaps_; }
    std::uint64_t missed() const { return missed_; }
    char last_byte() const { return last_; }
    int fd() const { return fd_; }

    // An output message's data decoded and its end taken; a gap counted.
    void take_output(std::string_view frame) {
        static constexpr std::string_view kData = "{\"data\":\"";
        if (frame.starts_with(kData)) {
            const auto close = frame.find('"', kData.size());
            const std::string_view data = frame.substr(kData.size(), close - kData.size());
            if (decoded_.size() < base64::decoded_capacity(data.size()))
                decoded_.resize(base64::decoded_capacity(data.size()));
            auto n = base64::decode_into(data, decoded_);
            if (n && *n > 0) {
                bytes_ += *n;
                last_ = decoded_[*n - 1];
            }
            end_ = std::strtoull(frame.data() + frame.find("\"end\":", close) + 6, nullptr, 10);
        } else if (frame.find("\"output.gap\"") != std::string_view::npos) {
            ++gaps_;
            const auto at = frame.find("\"missed\":");
            if (at != std::string_view::npos)
                missed_ += std::strtoull(frame.data() + at + 9, nullptr, 10);
        } else if (frame.find("\"type\":\"attached\"") != std::string_view::npos) {
            end_ = std::strtoull(frame.data() + frame.find("\"end\":") + 6, nullptr, 10);
        }
    }

  private:
    int fd_;
    std::vector<char> buffer_;
    std::string_view pending_;
    protocol::FrameDecoder decoder_;
    std::vector<char> decoded_;
    std::uint64_t end_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t gaps_ = 0;
    std::uint64_t missed_ = 0;
    char last_ = 0;
};

std::string json_string_array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const auto& item : items) {
        if (out.size() > 1) out += ',';
        out += '"';
        for (char c : item) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

std::string terminal_of(const std::string& reply) {
    const auto at = reply.find("\"terminal\":\"");
    if (at == std::string::npos) return {};
    const auto from = at + 12;
    return reply.substr(from, reply.find('"', from) - from);
}

bool hello(Client& client) {
    return client.send(R"({"type":"hello","id":1,"protocol":2})") &&
           !client.next_reply("hello_ok").empty();
}

// Spawns the pane on `spawner`'s connection; every client attaches and waits
// for its "R". The result is the terminal id, empty on failure.
std::string spawn_and_attach(std::vector<std::unique_ptr<Client>>& clients,
                             const std::vector<std::string>& command) {
    Client& spawner = *clients.front();
    if (!spawner.send(R"({"type":"spawn","id":2,"cols":80,"rows":24,"command":)" +
                      json_string_array(command) + "}"))
        return {};
    const std::string id = terminal_of(spawner.next_reply("spawned"));
    if (id.empty()) return {};
    for (auto& client : clients) {
        if (!client->send(R"({"type":"attach","id":3,"terminal":")" + id + "\"}")) return {};
        if (client->next_reply("attached").empty()) return {};
        if (!client->read_until(1)) return {};
    }
    return id;
}

std::string input(const std::string& id, char key) {
    return R"({"type":"input","terminal":")" + id + R"(","data":")" +
           base64::encode(std::string_view(&key, 1)) + "\"}";
}

// `cat` of the file to `readers` clients attached at once; the iteration's
// time is the slowest client's. Each iteration first reads the same `cat`
// straight from a pty, untimed by the benchmark, so the ratio `of_pty`
// compares runs made side by side rather than minutes apart.
// A client busy elsewhere now and then, as an app drawing may be: after
// every `kBusyEvery` bytes it reads nothing for `kBusyFor`. On average it
// still keeps up with the pane by far.
constexpr std::uint64_t kBusyEvery = 64u << 20;
constexpr auto kBusyFor = std::chrono::milliseconds(250);

template <typename AnyDaemon>
void socket_throughput(benchmark::State& state, int readers, bool busy = false) {
    AnyDaemon daemon;
    if (!daemon.ready()) {
        state.SkipWithError("the daemon does not start");
        return;
    }
    std::vector<char> buffer(pty::kReadSize);
    double total_seconds = 0, pty_seconds = 0, fastest = 1e300;
    std::uint64_t gaps = 0, missed = 0, delivered = 0, pty_bytes = 0;
    // dtach relays to one client that keeps up: beside that case only.
    const bool with_dtach = readers == 1 && !busy;
    Relay dtach;
    for (auto _ : state) {
        const double straight = cat_straight_from_pty(buffer, pty_bytes);
        if (straight < 0) {
            state.SkipWithError("cannot start the pane program");
            return;
        }
        pty_seconds += straight;
        if (with_dtach) {
            if (auto relay = cat_through_dtach()) {
                dtach.seconds += relay->seconds;
                dtach.bytes += relay->bytes;
            }
        }
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < readers; ++i) {
            clients.push_back(std::make_unique<Client>(daemon.connect()));
            if (!hello(*clients.back())) {
                state.SkipWithError("no hello_ok");
                return;
            }
        }
        const std::string id = spawn_and_attach(clients, pane_command(cat_file()));
        if (id.empty()) {
            state.SkipWithError("cannot spawn and attach");
            return;
        }
        const std::uint64_t target = clients.front()->end() + g_size;
        std::vector<double> seconds(static_cast<std::size_t>(readers), 0);
        std::atomic<bool> ok{true};
        const auto start = Clock::now();
        clients.front()->send(input(id, 'x'));
        std::vector<std::thread> threads;
        for (int i = 0; i < readers; ++i) {
            threads.emplace_back([&, i] {
                Client& client = *clients[static_cast<std::size_t>(i)];
                for (std::uint64_t at = client.end(); busy && at + kBusyEvery < target;) {
                    at += kBusyEvery;
                    if (!client.read_until(at)) ok = false;
                    std::this_thread::sleep_for(kBusyFor);
                }
                if (!client.read_until(target)) ok = false;
                seconds[static_cast<std::size_t>(i)] =
                    std::chrono::duration<double>(Clock::now() - start).count();
            });
        }
        for (auto& t : threads)
            t.join();
        if (!ok) {
            state.SkipWithError("a client lost its connection");
            return;
        }
        const double worst = *std::max_element(seconds.begin(), seconds.end());
        state.SetIterationTime(worst);
        total_seconds += worst;
        fastest = std::min(fastest, *std::min_element(seconds.begin(), seconds.end()));
        for (auto& client : clients) {
            gaps += client->gaps();
            missed += client->missed();
            delivered += client->bytes();
        }
        clients.clear();
        daemon.settle();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(g_size) * state.iterations());
    const double per_second =
        static_cast<double>(g_size) * static_cast<double>(state.iterations()) / total_seconds;
    state.counters["gaps"] = static_cast<double>(gaps);
    state.counters["missed"] = static_cast<double>(missed);
    state.counters["delivered_share"] =
        static_cast<double>(delivered) /
        (static_cast<double>(g_size) * static_cast<double>(readers * state.iterations()));
    state.counters["fastest_MBps"] = static_cast<double>(g_size) / fastest / 1e6;
    const double pty_per_second = static_cast<double>(pty_bytes) / pty_seconds;
    state.counters["pty_MBps"] = pty_per_second / 1e6;
    state.counters["of_pty"] = per_second / pty_per_second;
    if (dtach.seconds > 0) {
        const double dtach_per_second = static_cast<double>(dtach.bytes) / dtach.seconds;
        state.counters["dtach_MBps"] = dtach_per_second / 1e6;
        state.counters["dtach_share"] =
            static_cast<double>(dtach.bytes) /
            (static_cast<double>(g_size) * static_cast<double>(state.iterations()));
        state.counters["of_dtach"] = per_second / dtach_per_second;
    }
}

void BM_SocketOneClient(benchmark::State& state) {
    socket_throughput<Daemon>(state, 1);
}
void BM_SocketFourClients(benchmark::State& state) {
    socket_throughput<Daemon>(state, 4);
}
void BM_SocketOneBusyClient(benchmark::State& state) {
    socket_throughput<Daemon>(state, 1, true);
}

// Ends a run of keystrokes that hangs: unless it is dismissed (destroyed)
// within `limit`, it calls `hang_up`, which makes the blocked read return.
// It waits on a thread of its own, so the timed thread arms no timer.
class Watchdog {
  public:
    Watchdog(std::chrono::milliseconds limit, std::function<void()> hang_up)
        : thread_([this, limit, hang_up = std::move(hang_up)] {
              std::unique_lock lock(mu_);
              if (!dismissed_cv_.wait_for(lock, limit, [&] { return dismissed_; })) hang_up();
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mu_);
            dismissed_ = true;
        }
        dismissed_cv_.notify_one();
        thread_.join();
    }

  private:
    std::mutex mu_;
    std::condition_variable dismissed_cv_;
    bool dismissed_ = false;
    std::thread thread_;
};

// One way a key travels to `cat` and back: the keystroke's microseconds (a
// negative value when no echo came), and how to hang it up from another
// thread while it waits.
struct EchoSide {
    std::string name;
    std::function<double(int)> keystroke;
    std::function<void()> hang_up;
    std::vector<double> samples = {};
};

// Each iteration's keys go in runs of `kRunKeys` per side, the sides taking
// turns, each run after `kWarmUpKeys` keys left out of the figures: a side's
// processes then answer as they do for a client measuring that side alone,
// while a burst of other work on the machine falls on every side alike.
constexpr int kRunKeys = 250;
constexpr int kWarmUpKeys = 25;

// One iteration: `g_keystrokes` keys on each side; false, with the
// benchmark skipped, when a side gave no echo.
bool echo_runs(benchmark::State& state, std::vector<EchoSide>& sides) {
    const auto limit = std::chrono::seconds(30) + std::chrono::milliseconds(5) * g_keystrokes;
    for (int done = 0; done < g_keystrokes; done += kRunKeys) {
        const int keys = std::min(kRunKeys, g_keystrokes - done);
        for (EchoSide& side : sides) {
            Watchdog guard(limit, side.hang_up);
            for (int i = 0; i < kWarmUpKeys + keys; ++i) {
                const double took = side.keystroke(i);
                if (took < 0) {
                    state.SkipWithError((side.name + " gave no echo").c_str());
                    return false;
                }
                if (i >= kWarmUpKeys) side.samples.push_back(took);
            }
        }
    }
    return true;
}

// Keystrokes through a daemon whose first client `fd` is, beside the same
// keys on a bare pty and through tmux and dtach; false when the run was given
// up. Each iteration is `g_keystrokes` keys on each side in runs taking
// turns, timed in this thread from the write of a key to the read of its
// echo; the percentiles are those of every run's keys together. Runs, not
// single keys, take turns: keys alternating between four sides would find
// each side's processes asleep on idle processors every time, slowing the
// fast sides most. `id` is the pane's, for the caller to end it.
bool echo_beside_peers(benchmark::State& state, int fd, std::string& id) {
    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(std::make_unique<Client>(fd));
    if (!hello(*clients.front())) {
        state.SkipWithError("no hello_ok");
        return false;
    }
    id = spawn_and_attach(clients, pane_command("cat"));
    if (id.empty()) {
        state.SkipWithError("cannot spawn and attach");
        return false;
    }
    Client& client = *clients.front();
    client.send(input(id, 'x'));
    // The frames of every key, built before the clock runs.
    std::vector<std::string> frames;
    for (int c = 0; c < 26; ++c) {
        std::string frame;
        (void)protocol::append_frame(input(id, static_cast<char>('a' + c)), frame);
        frames.push_back(std::move(frame));
    }
    auto pty = start_echo_pty();
    if (!pty) {
        state.SkipWithError("cannot start the pane program");
        return false;
    }
    auto tmux = Tmux::start();
    auto dtach = Dtach::start("cat");
    if (dtach && !(dtach->release() && dtach->echoing())) dtach.reset();

    std::vector<EchoSide> sides;
    sides.push_back({"pty", [&](int i) { return pty_keystroke(*pty, i); },
                     [&] { (void)pty->child->signal(SIGKILL); }});
    for (const auto& named : {std::pair{"tmux", tmux ? &tmux->client() : nullptr},
                              {"dtach", dtach ? &dtach->client() : nullptr}}) {
        PeerClient* peer = named.second;
        if (peer)
            sides.push_back({named.first, [peer](int i) { return peer->keystroke(i); },
                             [peer] { peer->hang_up(); }});
    }
    sides.push_back({"daemon",
                     [&](int i) {
                         const std::string& frame = frames[static_cast<std::size_t>(i % 26)];
                         const std::uint64_t want = client.end() + 1;
                         const auto start = Clock::now();
                         if (!posix::write_all(client.fd(), frame.data(), frame.size()) ||
                             !client.read_until(want))
                             return -1.0;
                         return micros_since(start);
                     },
                     [&] { ::shutdown(client.fd(), SHUT_RDWR); }});
    for (auto _ : state) {
        if (!echo_runs(state, sides)) return false;
    }
    state.SetItemsProcessed(state.iterations() * g_keystrokes);
    // "<p>_us" for the daemon, "<side>_<p>_us" beside it and the ratios.
    const std::vector<double>& ours = sides.back().samples;
    for (auto [name, p] : {std::pair{"p50", 0.50}, {"p90", 0.90}, {"p99", 0.99}}) {
        const double figure = percentile(ours, p);
        state.counters[std::string(name) + "_us"] = figure;
        for (const EchoSide& side : sides) {
            if (&side == &sides.back()) continue;
            const double theirs = percentile(side.samples, p);
            state.counters[side.name + "_" + name + "_us"] = theirs;
            if (theirs > 0) state.counters[std::string(name) + "_of_" + side.name] = figure / theirs;
        }
    }
    return true;
}

void BM_SocketKeystroke(benchmark::State& state) {
    Daemon daemon;
    std::string id;
    (void)echo_beside_peers(state, daemon.connect(), id);
    if (!id.empty()) (void)daemon.terminals().kill(id);
}

#ifdef ORVANE_DAEMON_EXE
// The same figures through the built orvane-daemon, running as a process
// of its own, as clients meet it.
void BM_DaemonProcessKeystroke(benchmark::State& state) {
    DaemonProcess daemon;
    const int fd = daemon.ready() ? daemon.connect() : -1;
    if (fd < 0) {
        state.SkipWithError("the daemon does not start");
        return;
    }
    // Killing the daemon ends the pane with it.
    std::string id;
    (void)echo_beside_peers(state, fd, id);
}
void BM_DaemonProcessOneClient(benchmark::State& state) {
    socket_throughput<DaemonProcess>(state, 1);
}
void BM_DaemonProcessFourClients(benchmark::State& state) {
    socket_throughput<DaemonProcess>(state, 4);
}
void BM_DaemonProcessOneBusyClient(benchmark::State& state) {
    socket_throughput<DaemonProcess>(state, 1, true);
}
#endif

// A keystroke's round trip for a client attached to a quiet pane while 50
// other panes run `yes` and 30 clients each read one of them. The same
// client's figures before the floods start are "idle_p50_us" and
// "idle_p99_us"; "gaps" counts the output gaps the quiet client was told of.
void BM_SocketKeystrokeAmongFloods(benchmark::State& state) {
    constexpr int kFloods = 50, kFloodReaders = 30;
    Daemon daemon;
    std::vector<std::unique_ptr<Client>> quiet;
    quiet.push_back(std::make_unique<Client>(daemon.connect()));
    if (!hello(*quiet.front())) {
        state.SkipWithError("no hello_ok");
        return;
    }
    const std::string id = spawn_and_attach(quiet, pane_command("cat"));
    if (id.empty()) {
        state.SkipWithError("cannot spawn and attach");
        return;
    }
    Client& client = *quiet.front();
    client.send(input(id, 'x'));
    std::vector<std::string> frames;
    for (int c = 0; c < 26; ++c) {
        std::string frame;
        (void)protocol::append_frame(input(id, static_cast<char>('a' + c)), frame);
        frames.push_back(std::move(frame));
    }
    auto keystrokes = [&](std::vector<double>& samples) {
        samples.clear();
        for (int i = 0; i < g_keystrokes; ++i) {
            const std::string& frame = frames[static_cast<std::size_t>(i % 26)];
            const std::uint64_t want = client.end() + 1;
            const auto start = Clock::now();
            (void)posix::write_all(client.fd(), frame.data(), frame.size());
            if (!client.read_until(want)) return false;
            samples.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        return true;
    };
    std::vector<double> idle, flooded;
    if (!keystrokes(idle)) {
        state.SkipWithError("connection lost");
        return;
    }

    // The floods, spawned by a client that reads only the quiet pane, then
    // read by clients that take every byte and throw it away.
    std::vector<std::unique_ptr<Client>> others;
    std::vector<std::string> floods;
    others.push_back(std::make_unique<Client>(daemon.connect()));
    Client& spawner = *others.back();
    if (!hello(spawner) ||
        !spawner.send(R"({"type":"attach","id":3,"terminal":")" + id + R"("})") ||
        spawner.next_reply("attached").empty()) {
        state.SkipWithError("cannot attach the spawner");
        return;
    }
    for (int i = 0; i < kFloods; ++i) {
        if (!spawner.send(R"({"type":"spawn","id":4,"cols":80,"rows":24,"command":["yes"]})"))
            break;
        const std::string flood = terminal_of(spawner.next_reply("spawned"));
        if (flood.empty()) break;
        floods.push_back(flood);
    }
    if (floods.empty()) {
        state.SkipWithError("cannot spawn the floods");
        return;
    }
    for (int i = 0; i < kFloodReaders; ++i) {
        others.push_back(std::make_unique<Client>(daemon.connect()));
        const std::string& flood = floods[static_cast<std::size_t>(i) % floods.size()];
        if (!hello(*others.back()) ||
            !others.back()->send(R"({"type":"attach","id":5,"terminal":")" + flood + R"("})")) {
            state.SkipWithError("cannot attach a flood's reader");
            return;
        }
    }
    std::vector<std::thread> drains;
    for (auto& other : others) {
        drains.emplace_back([fd = other->fd()] {
            std::vector<char> buffer(1 << 16);
            while (::read(fd, buffer.data(), buffer.size()) > 0) {
            }
        });
    }
    bool ok = true;
    for (auto _ : state) {
        if (!keystrokes(flooded)) ok = false;
    }
    for (const auto& flood : floods)
        (void)daemon.terminals().kill(flood);
    for (auto& other : others)
        ::shutdown(other->fd(), SHUT_RDWR);
    for (auto& drain : drains)
        drain.join();
    if (!ok) {
        state.SkipWithError("connection lost");
        return;
    }
    state.SetItemsProcessed(state.iterations() * g_keystrokes);
    state.counters["p50_us"] = percentile(flooded, 0.50);
    state.counters["p99_us"] = percentile(flooded, 0.99);
    state.counters["idle_p50_us"] = percentile(idle, 0.50);
    state.counters["idle_p99_us"] = percentile(idle, 0.99);
    state.counters["gaps"] = static_cast<double>(client.gaps());
    (void)daemon.terminals().kill(id);
}

// One client reads everything while another, attached as well, never reads.
void BM_SocketStalledClient(benchmark::State& state) {
    Daemon daemon;
    double growth = 0;
    std::uint64_t fast_missed = 0, fast_bytes = 0, stalled_gaps = 0, stalled_bytes = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 2; ++i) {
            clients.push_back(std::make_unique<Client>(daemon.connect()));
            if (!hello(*clients.back())) {
                state.SkipWithError("no hello_ok");
                return;
            }
        }
        const std::string id = spawn_and_attach(clients, pane_command(cat_file()));
        if (id.empty()) {
            state.SkipWithError("cannot spawn and attach");
            return;
        }
        const double before = rss_mib();
        Client& fast = *clients.front();
        Client& stalled = *clients.back();
        const std::uint64_t target = fast.end() + g_size;
        const auto start = Clock::now();
        fast.send(input(id, 'x'));
        if (!fast.read_until(target)) {
            state.SkipWithError("the reading client lost its connection");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        growth = std::max(growth, rss_mib() - before);
        fast_missed += fast.missed();
        fast_bytes += fast.bytes();
        // The stalled client reads at last: its loss, then the newest output.
        if (!stalled.read_until(target)) {
            state.SkipWithError("the stalled client lost its connection");
            return;
        }
        stalled_gaps += stalled.gaps();
        stalled_bytes += stalled.bytes();
        clients.clear();
        daemon.terminals().wait_threads();
    }
    const double output = static_cast<double>(g_size) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(g_size) * state.iterations());
    state.counters["rss_growth_MiB"] = growth;
    state.counters["output_MiB"] = static_cast<double>(g_size) / (1024.0 * 1024.0);
    state.counters["fast_missed"] = static_cast<double>(fast_missed);
    state.counters["fast_share"] = static_cast<double>(fast_bytes) / output;
    state.counters["stalled_gaps"] = static_cast<double>(stalled_gaps);
    state.counters["stalled_share"] = static_cast<double>(stalled_bytes) / output;
}

// Opens 200 panes one after another on a fresh daemon per iteration, timing
// each spawn from request to reply.
void BM_SocketSpawnAmongPanes(benchmark::State& state) {
    constexpr int kPanes = 200;
    std::vector<double> first, last, all;
    for (auto _ : state) {
        Daemon daemon;
        Client client(daemon.connect());
        if (!hello(client)) {
            state.SkipWithError("no hello_ok");
            return;
        }
        // Each pane fills its replay buffer, as a pane in use has, then idles.
        const std::string request =
            R"({"type":"spawn","id":2,"cols":80,"rows":24,"command":)" +
            json_string_array({"sh", "-c", "head -c 262144 /dev/zero | tr '\\0' x; exec cat"}) +
            "}";
        std::vector<std::string> panes;
        std::vector<double> samples;
        for (int i = 0; i < kPanes; ++i) {
            const auto start = Clock::now();
            if (!client.send(request)) break;
            const std::string id = terminal_of(client.next_reply("spawned"));
            if (id.empty()) break;
            samples.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            panes.push_back(id);
        }
        for (const auto& pane : panes)
            (void)daemon.terminals().kill(pane);
        if (static_cast<int>(samples.size()) < kPanes) {
            state.SkipWithError("cannot spawn every pane");
            return;
        }
        first.push_back(samples.front());
        last.push_back(samples.back());
        all.insert(all.end(), samples.begin(), samples.end());
    }
    state.SetItemsProcessed(state.iterations() * kPanes);
    state.counters["first_ms"] = percentile(first, 0.5);
    state.counters["pane200_ms"] = percentile(last, 0.5);
    state.counters["p50_ms"] = percentile(all, 0.5);
}

struct RemoveFile {
    ~RemoveFile() {
        if (g_output_file) std::filesystem::remove(*g_output_file);
    }
};

}  // namespace

// The bare pty's figures on their own first, then the socket's, each of
// which carries the pty figure measured beside it.
BENCHMARK(BM_PtyThroughput)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SocketOneClient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SocketFourClients)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SocketOneBusyClient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PtyKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SocketKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
#ifdef ORVANE_DAEMON_EXE
BENCHMARK(BM_DaemonProcessOneClient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DaemonProcessFourClients)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_DaemonProcessOneBusyClient)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_DaemonProcessKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
#endif
BENCHMARK(BM_SocketKeystrokeAmongFloods)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_SocketStalledClient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SocketSpawnAmongPanes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--size_mib=")) {
            g_size = std::strtoull(argv[i] + 11, nullptr, 10) << 20;
        } else if (arg.starts_with("--keystrokes=")) {
            g_keystrokes = std::max(1, std::atoi(argv[i] + 13));
        } else {
            rest.push_back(argv[i]);
        }
    }
    // As the daemon does, so that hundreds of panes fit.
    posix::raise_open_file_limit();
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    RemoveFile remove;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
