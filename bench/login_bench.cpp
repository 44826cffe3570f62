// The login server's hand-off: from connecting to hello_ok with the account's
// daemon cold (started by the bridge) and warm, and the relay of a pane's
// output through the hand-off's splice and the bridge beside the same output
// read by a client on the account daemon's own unix socket.
//
// It needs root and runs itself inside namespaces of its own (the network
// tests' launcher): a test account "alice" in the /etc overlay with its home
// on a tmpfs, the built daemon copied where the account may run it, a
// loopback listener handing callers to the hand-off. Nothing leaves the
// namespaces, and every process started ends with them.
//
//   Hello: items per second are connections answered with hello_ok.
//   Relay: bytes per second of pane output (`head -c` of /dev/zero, 64 MiB by
//   default) read by one attached client; "of_direct" divides the login
//   figure by the direct one measured in the same run.
//   Splice: the hand-off's relay alone, with `cat` as the account's program
//   in place of the bridge: bytes per second sent through it and back
//   (each way), beside the same bytes through `cat` on two bare pipes
//   ("pipe_MBps", "of_pipe").
//
//   login_bench [--size_mib=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "daemon/protocol/frame_codec.h"
#include "daemon/tests/network/login_listener.h"
#include "support/posix/piped_child.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kAccounts = "/opt/login-bench/accounts.jsonc";
constexpr const char* kDaemon = "/opt/login-bench/bin/orvane-daemon";
constexpr const char* kEcho = "/opt/login-bench/bin/echo";
constexpr const char* kAliceSocket = "/opt/home/alice/.orvane/daemon.sock";
std::uint64_t g_size = 64u << 20;
double g_direct_mbps = 0;

login_test::Listener* g_listener = nullptr;
login_test::Listener* g_echo = nullptr;

// Frames of one connection, read straight from its descriptor.
class Connection {
  public:
    explicit Connection(int fd) : fd_(fd), buffer_(1 << 16) {}
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool valid() const { return fd_ >= 0; }
    bool send(std::string_view payload) {
        std::string frame;
        if (!protocol::append_frame(payload, frame).ok()) return false;
        return ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(frame.size());
    }
    std::string_view next() {
        for (;;) {
            if (!pending_.empty()) {
                const auto status = decoder_.decode(pending_);
                if (status == protocol::FrameDecoder::Status::Frame) return decoder_.frame();
                if (status == protocol::FrameDecoder::Status::TooLarge) return {};
                continue;
            }
            const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n <= 0) return {};
            pending_ = std::string_view(buffer_.data(), static_cast<std::size_t>(n));
        }
    }
    // The next frame holding `tag`; output frames on the way update end().
    std::string next_with(std::string_view tag) {
        for (;;) {
            const std::string_view frame = next();
            if (frame.empty()) return {};
            take(frame);
            if (frame.find(tag) != std::string_view::npos) return std::string(frame);
        }
    }
    bool read_until(std::uint64_t target) {
        while (end_ < target) {
            const std::string_view frame = next();
            if (frame.empty()) return false;
            take(frame);
        }
        return true;
    }
    std::uint64_t end() const { return end_; }

  private:
    void take(std::string_view frame) {
        const auto at = frame.find("\"end\":");
        if (at != std::string_view::npos && (frame.starts_with("{\"data\":") ||
                                             frame.find("\"attached\"") != std::string_view::npos))
            end_ = std::strtoull(frame.data() + at + 6, nullptr, 10);
    }

    int fd_;
    std::vector<char> buffer_;
    std::string_view pending_;
    protocol::FrameDecoder decoder_;
    std::uint64_t end_ = 0;
};

std::unique_ptr<Connection> through_login() {
    auto fd = login_test::connect_and_send(g_listener->port(), login_test::upgrade_head());
    if (!fd.ok()) return nullptr;
    auto head = login_test::read_head(*fd, std::chrono::seconds(30));
    if (!head.ok() || *head != listener::kSwitchingProtocols) {
        ::close(*fd);
        return nullptr;
    }
    return std::make_unique<Connection>(*fd);
}

std::unique_ptr<Connection> direct() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, kAliceSocket);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<Connection>(fd);
}

bool hello(Connection& c) {
    return c.send(R"({"type":"hello","id":1,"protocol":2})") &&
           !c.next_with("\"hello_ok\"").empty();
}

// Alice's daemon, found by its owner and command line.
void stop_account_daemon() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find("--exit-when-idle") == std::string::npos) continue;
        if (cmdline.find(kAliceSocket) == std::string::npos) continue;
        ::kill(std::stoi(name), SIGKILL);
    }
    for (int i = 0; i < 200 && fs::exists(kAliceSocket); ++i) {
        // The killed daemon leaves its socket; the bridge's connect then
        // fails and it starts a new one.
        std::error_code ignored;
        fs::remove(kAliceSocket, ignored);
    }
}

void BM_HelloColdThroughLogin(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        stop_account_daemon();
        state.ResumeTiming();
        auto c = through_login();
        if (!c || !hello(*c)) {
            state.SkipWithError("no hello_ok");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HelloWarmThroughLogin(benchmark::State& state) {
    if (auto first = through_login(); !first || !hello(*first)) {
        state.SkipWithError("no hello_ok");
        return;
    }
    for (auto _ : state) {
        auto c = through_login();
        if (!c || !hello(*c)) {
            state.SkipWithError("no hello_ok");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HelloDirect(benchmark::State& state) {
    if (auto first = through_login(); !first || !hello(*first)) {
        state.SkipWithError("no daemon");
        return;
    }
    for (auto _ : state) {
        auto c = direct();
        if (!c || !hello(*c)) {
            state.SkipWithError("no hello_ok");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// One pane writing g_size bytes to one attached client; seconds from the
// key that starts it to the last byte.
double relay_once(Connection& c) {
    const std::string program = "head -c " + std::to_string(g_size) + " /dev/zero";
    const std::string spawn =
        R"({"type":"spawn","id":2,"cols":80,"rows":24,"command":["sh","-c","stty raw -echo; printf R; head -c1 >/dev/null; exec )" +
        program + R"("]})";
    if (!hello(c) || !c.send(spawn)) return -1;
    const std::string spawned = c.next_with("\"spawned\"");
    const auto at = spawned.find("\"terminal\":\"");
    if (at == std::string::npos) return -1;
    const std::string id = spawned.substr(at + 12, spawned.find('"', at + 12) - at - 12);
    if (!c.send(R"({"type":"attach","id":3,"terminal":")" + id + "\"}") ||
        c.next_with("\"attached\"").empty())
        return -1;
    // The prompt byte first, so the count starts from a known end.
    if (!c.read_until(1)) return -1;
    const std::uint64_t target = c.end() + g_size;
    const auto start = Clock::now();
    if (!c.send(R"({"type":"input","terminal":")" + id + R"(","data":"eA=="})") ||
        !c.read_until(target))
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <bool kLogin>
void BM_Relay(benchmark::State& state) {
    if (auto first = through_login(); !first || !hello(*first)) {
        state.SkipWithError("no daemon");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        auto c = kLogin ? through_login() : direct();
        const double took = c ? relay_once(*c) : -1;
        if (took < 0) {
            state.SkipWithError("the relay broke off");
            return;
        }
        state.SetIterationTime(took);
        seconds += took;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(g_size) * state.iterations());
    const double mbps =
        static_cast<double>(g_size) * static_cast<double>(state.iterations()) / seconds / 1e6;
    state.counters["MBps"] = mbps;
    if (!kLogin) g_direct_mbps = mbps;
    if (kLogin && g_direct_mbps > 0) state.counters["of_direct"] = mbps / g_direct_mbps;
}

// Sends g_size bytes into `out` while reading as many back from `in`;
// seconds, or -1 when the bytes do not all come back.
double echo_through(int out, int in, bool socket) {
    const std::string chunk(1 << 16, 'x');
    const auto start = Clock::now();
    std::thread writer([&] {
        for (std::uint64_t sent = 0; sent < g_size;) {
            const std::size_t n = std::min<std::uint64_t>(chunk.size(), g_size - sent);
            const ssize_t w =
                socket ? ::send(out, chunk.data(), n, MSG_NOSIGNAL) : ::write(out, chunk.data(), n);
            if (w <= 0) return;
            sent += static_cast<std::uint64_t>(w);
        }
    });
    std::vector<char> buffer(1 << 16);
    std::uint64_t got = 0;
    while (got < g_size) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n <= 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    writer.join();
    if (got != g_size) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SpliceEcho(benchmark::State& state) {
    double seconds = 0, pipe_seconds = 0;
    for (auto _ : state) {
        posix::PipedChildRequest request;
        request.argv = {"cat"};
        request.pipe_stderr = false;
        auto cat = posix::spawn_piped(request);
        const double bare = cat ? echo_through(cat->in().get(), cat->out().get(), false) : -1;
        if (cat) {
            cat->in().reset();
            (void)cat->process().wait();
        }
        auto fd = login_test::connect_and_send(g_echo->port(), login_test::upgrade_head());
        auto head = fd ? login_test::read_head(*fd, std::chrono::seconds(30))
                       : Result<std::string>(fd.error());
        // One byte there and back first: runuser's start is not the relay's.
        char probe = 'p';
        const bool started = head.ok() && *head == listener::kSwitchingProtocols &&
                             ::send(*fd, &probe, 1, MSG_NOSIGNAL) == 1 &&
                             ::read(*fd, &probe, 1) == 1;
        const double took = started ? echo_through(*fd, *fd, true) : -1;
        if (fd) ::close(*fd);
        if (bare < 0 || took < 0) {
            state.SkipWithError("the echo broke off");
            return;
        }
        state.SetIterationTime(took);
        seconds += took;
        pipe_seconds += bare;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(g_size) * state.iterations());
    const double bytes = static_cast<double>(g_size) * static_cast<double>(state.iterations());
    state.counters["MBps"] = bytes / seconds / 1e6;
    state.counters["pipe_MBps"] = bytes / pipe_seconds / 1e6;
    state.counters["of_pipe"] = pipe_seconds / seconds;
}

BENCHMARK(BM_HelloColdThroughLogin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_HelloWarmThroughLogin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HelloDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Relay, false)
    ->Name("BM_RelayDirect")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_TEMPLATE(BM_Relay, true)
    ->Name("BM_RelayThroughLogin")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_SpliceEcho)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

bool set_up() {
    if (!login_test::ensure_account("alice", 4101, "/bin/sh").ok()) return false;
    login_test::install_daemon(kDaemon, ORVANE_DAEMON_EXE);
    std::ofstream(kEcho) << "#!/bin/sh\nexec cat\n";
    fs::permissions(kEcho, fs::perms(0755));
    std::ofstream(kAccounts)
        << R"({"accounts": {"alice": {"principals": ["tailscale:alice@example.com"]}},
                                   "defaults": {"tailscale:alice@example.com": "alice"}})";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Root in namespaces of our own, or through the launcher that makes them.
    if (std::getenv("ORVANE_TEST_NAMESPACE") == nullptr || ::getpid() != 1) {
        std::vector<char*> args{const_cast<char*>(ORVANE_NAMESPACE_LAUNCHER)};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::perror(ORVANE_NAMESPACE_LAUNCHER);
        return 1;
    }
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--size_mib="))
            g_size = std::strtoull(argv[i] + 11, nullptr, 10) << 20;
        else
            rest.push_back(argv[i]);
    }
    int rest_count = static_cast<int>(rest.size());
    ::signal(SIGPIPE, SIG_IGN);
    fs::create_directories("/opt/login-bench");
    if (!set_up()) {
        std::fprintf(stderr, "login_bench: cannot make the test account\n");
        return 1;
    }
    // The hand-off's line per connection, out of the figures' way.
    const int log =
        ::open("/opt/login-bench/stderr", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(log, STDERR_FILENO);
    ::close(log);
    login_test::Listener listener(login::Config{kAccounts, kDaemon});
    listener.set_principal(
        json::Value(json::Object{{"kind", "tailnet"}, {"login", "alice@example.com"}}));
    g_listener = &listener;
    login_test::Listener echo(login::Config{kAccounts, kEcho});
    echo.set_principal(
        json::Value(json::Object{{"kind", "tailnet"}, {"login", "alice@example.com"}}));
    g_echo = &echo;
    benchmark::Initialize(&rest_count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_listener = nullptr;
    g_echo = nullptr;
    return 0;
}
