/*
 * Runs the daemon's program as child processes under a separate home directory and talks to them
 * over a Unix socket with length-prefixed JSON frames. A Daemon starts a Process with a socket
 * path below its home, then repeats connect and hello until hello_ok comes back. Clients and
 * processes own their descriptors, mark closed ones with -1, and measure each wait against a
 * steady-clock deadline. An exit status is collected once and cached, and the other Process
 * methods consult it before they signal. Teardown stops the direct child first, then kills
 * whatever else still mentions the home.
 */
#include "daemon/tests/daemon_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "daemon/protocol/frame_codec.h"
#include "support/json/parser.h"
#include "support/json/writer.h"
#include "support/os_error.h"

extern char** environ;

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait for ever".
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits until `fd` is readable (or has hung up); false at the deadline.
bool wait_readable(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The time left is worked out anew on each pass, so interrupting signals cannot stretch
        // the wait beyond the deadline.
        int n = ::poll(&p, 1, remaining_ms(deadline));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return true;  // let the read report it
    }
}

// Serves sockets and pipes alike: send with MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE,
// and a descriptor that is no socket falls back to write. Short writes continue with the remaining
// bytes.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return support::os_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
// file.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string read_proc(pid_t pid, const char* what) {
    return read_file(std::filesystem::path("/proc") / std::to_string(pid) / what);
}

}  // namespace

// The path is a macro fixed when the tests are built.
std::string daemon_exe() {
    return ORVANE_DAEMON_EXE;
}

std::string describe(const ExitStatus& status) {
    return status.signalled ? "killed by signal " + std::to_string(status.code)
                            : "exited with status " + std::to_string(status.code);
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    return out << describe(status);
}

// ---- TempDir

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string rather than a
    // constant.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << support::os_error_text(errno);
        // The path stays empty, which the destructor takes to mean that there is nothing to
        // remove.
        return;
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // Directories a test made unreadable would stop the removal.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Symbolic links are left out because changing permissions would follow them to a target
        // that may lie outside the tree. The owner's bits are added before the iterator moves on,
        // since that step opens the directory.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    // A file that vanishes during the walk makes one pass give up early.
    for (int i = 0; i < 3; ++i) {
        std::filesystem::remove_all(path_, ec);
        if (!ec) break;
    }
    if (ec) ADD_FAILURE() << "cannot remove " << path_ << ": " << ec.message();
}

// ---- Client

Client::Client(int fd) : fd_(fd) {}
// The source is left with -1, so just one of the two objects closes the descriptor.
Client::Client(Client&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
Client& Client::operator=(Client&& other) noexcept {
    // Without this check a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}
Client::~Client() {
    close();
}

void Client::close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the client as closed, so a second call or the destructor does not close a number that
    // may since have been reused.
    fd_ = -1;
}

Result<Client> Client::connect(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The terminating NUL needs a byte too: in Linux's 108-byte field the longest path that fits
    // has 107 characters.
    if (path.size() >= sizeof(address.sun_path)) return fail("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // The client owns the descriptor before connecting, so the error return below closes it as
    // well.
    Client client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.fd_ < 0) return support::os_error(errno);
    if (::connect(client.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return support::os_error(errno);
    return client;
}

Result<void> Client::send(const json::Value& message) {
    return send_payload(json::write(message));
}

// Frames any bytes, so a test can send a payload that is not valid JSON; `send_bytes` goes further
// and sends without a frame.
Result<void> Client::send_payload(std::string_view payload) {
    std::string frame;
    ORVANE_TRY(protocol::append_frame(payload, frame));
    return send_bytes(frame);
}

Result<void> Client::send_bytes(std::string_view bytes) {
    if (fd_ < 0) return fail("not connected");
    return write_all(fd_, bytes);
}

// The deadline covers all n bytes, not each recv. Asking for no more than n leaves the bytes of
// the next frame in the socket.
Result<void> Client::read_exact(char* out, std::size_t n, Clock::time_point deadline) {
    while (n > 0) {
        if (!wait_readable(fd_, deadline)) return fail("timed out");
        ssize_t got = ::recv(fd_, out, n, 0);
        if (got == 0) return fail("connection closed");
        if (got < 0) {
            if (errno == EINTR) continue;
            return support::os_error(errno);
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
    return {};
}

Result<std::string> Client::receive_payload(std::chrono::milliseconds limit) {
    if (fd_ < 0) return fail("not connected");
    const auto deadline = Clock::now() + limit;
    // The bytes are unsigned so that values of 0x80 and above do not turn negative when widened.
    unsigned char header[4];
    ORVANE_TRY(read_exact(reinterpret_cast<char*>(header), 4, deadline));
    // The length is big-endian: a header of 00 00 01 02 gives 256 + 2 = 258.
    const std::size_t length = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                               (std::size_t{header[2]} << 8) | std::size_t{header[3]};
    // Checked before the buffer is allocated, so a wild length costs no memory. A length of zero
    // passes and gives an empty payload.
    if (length > protocol::kMaxFrameLength) return fail("frame too large");
    std::string payload(length, '\0');
    ORVANE_TRY(read_exact(payload.data(), length, deadline));
    return payload;
}

Result<json::Value> Client::receive(std::chrono::milliseconds limit) {
    auto payload = receive_payload(limit);
    if (!payload.ok()) return payload.error();
    return json::parse(*payload);
}

// Messages of other types are read and dropped, so they cannot be fetched afterwards. An error,
// including text that does not parse, ends the wait.
Result<json::Value> Client::receive_type(std::string_view type, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return fail("timed out");
        // Passing on only the time left keeps a stream of unwanted messages from restarting the
        // limit.
        auto message = receive(left);
        if (!message.ok()) return message;
        const json::Value* got = message->find("type");
        if (got && got->is_string() && got->as_string() == type) return message;
    }
}

// Returns the first message that arrives, whatever its type; callers check for hello_ok
// themselves.
Result<json::Value> Client::hello(unsigned protocol, std::chrono::milliseconds limit) {
    json::Object hello;
    hello.set("id", 1u);
    hello.set("protocol", protocol);
    hello.set("type", "hello");
    ORVANE_TRY(send(hello));
    return receive(limit);
}

// Data still arriving is read and thrown away, because the end of the stream only shows after it.
bool Client::wait_closed(std::chrono::milliseconds limit) {
    if (fd_ < 0) return true;
    const auto deadline = Clock::now() + limit;
    char buffer[65536];
    for (;;) {
        if (!wait_readable(fd_, deadline)) return false;
        ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got == 0) return true;
        if (got < 0 && errno != EINTR && errno != EAGAIN) return true;  // reset counts as closed
    }
}

void Client::shutdown_write() {
    // Closes just the sending half: the peer sees the end of input while its replies can still be
    // received.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// ---- Process

namespace {

// Signals the marked processes; the number signalled.
int signal_marked(const std::string& marker) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    const pid_t self = ::getpid();
    int signalled = 0;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Skips entries that are not wholly numeric, and this process itself, whose own
        // environment or command line might contain the marker.
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
        const pid_t p = static_cast<pid_t>(pid);
        // A zombie shows neither, so a process that is gone stops counting.
        if (read_proc(p, "cmdline").find(marker) != std::string::npos ||
            read_proc(p, "environ").find(marker) != std::string::npos) {
            ::kill(p, SIGKILL);
            // Counts matches, not successful kills, so the caller repeats until a scan finds none.
            ++signalled;
        }
    }
    ::closedir(proc);
    return signalled;
}

}  // namespace

void kill_marked(const std::string& marker) {
    // An empty marker is found in any text, so every process that could be signalled would be
    // killed.
    if (marker.empty()) return;
    // A process still dying may yet remove or create files in the home.
    for (int i = 0; i < 500 && signal_marked(marker) > 0; ++i)
        std::this_thread::sleep_for(10ms);
}

// Prepares arguments, environment and pipes, then spawns. A failure leaves a message in
// `start_error_` instead of throwing, and the descriptors opened so far are closed.
Process::Process(Options options) : options_(std::move(options)) {
    const std::string exe = options_.exe.empty() ? daemon_exe() : options_.exe;
    std::vector<std::string> args{exe};
    args.insert(args.end(), options_.args.begin(), options_.args.end());

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry(*e);
        auto named = [&](std::string_view name) {
            // The '=' must follow directly, so "HOMEPAGE=x" does not count as HOME.
            return entry.size() > name.size() && entry.substr(0, name.size()) == name &&
                   entry[name.size()] == '=';
        };
        // These would carry settings of whoever runs the tests into the child; HOME is added again
        // below with the test's own value.
        if (named("HOME") || named("ORVANE_SOCKET") || named("ORVANE_IDLE_TICK_MS")) continue;
        // A variable the test sets replaces ours rather than following it.
        bool replaced = false;
        for (const std::string& own : options_.env)
            replaced = replaced || named(std::string_view(own).substr(0, own.find('=')));
        if (replaced) continue;
        env.emplace_back(entry);
    }
    env.push_back("HOME=" + options_.home.string());
    env.insert(env.end(), options_.env.begin(), options_.env.end());

    // The pointers refer to the characters inside `args` and `env`, so neither vector may change
    // from here until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    static int counter = 0;
    // The pid and a running number keep output files apart when several processes share one home.
    const std::string stem =
        "process-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    stdout_file_ = options_.home / (stem + ".stdout");
    stderr_file_ = options_.home / (stem + ".stderr");

    int in_pipe[2];
    // Close-on-exec keeps our ends out of other children. One that inherited the writing end would
    // stop this child from seeing the end of its input. The dup2 action below clears the flag on
    // the child's copy.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
        start_error_ = support::os_error_text(errno);
        return;
    }
    int out_pipe[2] = {-1, -1};
    if (options_.stdout_pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
        start_error_ = support::os_error_text(errno);
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    if (options_.stdout_pipe)
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, stdout_file_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error goes to a file in either mode, so a child cannot block on it while nobody
    // reads.
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A test binary may have SIGPIPE or others ignored; the daemon must see
    // the dispositions a shell would give it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The two signal settings above take effect only if their flags are set here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // posix_spawn returns the error number itself, so the message below is built from `rc` rather
    // than errno.
    const int rc =
        ::posix_spawn(&pid_, exe.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in_pipe[0]);
    // If we kept this writing end, reads of the child's output would not end when the child exits.
    if (options_.stdout_pipe) ::close(out_pipe[1]);
    if (rc != 0) {
        // Marks the process as not started, so later calls do not signal or wait for anything.
        pid_ = -1;
        start_error_ = "cannot start " + exe + ": " + support::os_error_text(rc);
        ::close(in_pipe[1]);
        if (options_.stdout_pipe) ::close(out_pipe[0]);
        return;
    }
    stdin_fd_ = in_pipe[1];
    stdout_fd_ = options_.stdout_pipe ? out_pipe[0] : -1;
}

Process::~Process() {
    close_stdin();
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
    // Once the status has been collected the pid may belong to another process, so it is signalled
    // only before that. Waiting after the kill leaves no zombie behind.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
    }
}

Result<void> Process::write_stdin(std::string_view bytes) {
    if (stdin_fd_ < 0) return fail("standard input is closed");
    return write_all(stdin_fd_, bytes);
}

void Process::close_stdin() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    stdin_fd_ = -1;
}

// Returns whatever one read delivers, up to n bytes, not a full n. An empty string means the
// child's output has ended, while a timeout is an error.
Result<std::string> Process::read_stdout(std::size_t n, std::chrono::milliseconds limit) {
    if (stdout_fd_ < 0) return fail("standard output is not a pipe");
    const auto deadline = Clock::now() + limit;
    std::string out(n, '\0');
    for (;;) {
        if (!wait_readable(stdout_fd_, deadline)) return fail("timed out");
        const ssize_t got = ::read(stdout_fd_, out.data(), n);
        if (got < 0) {
            if (errno == EINTR) continue;
            return support::os_error(errno);
        }
        out.resize(static_cast<std::size_t>(got));
        return out;
    }
}

void Process::signal(int signal) const {
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

// Empty means still running at the limit, never started, or a failed wait. The status is cached
// because waitpid hands it out just once.
std::optional<ExitStatus> Process::wait_exit(std::chrono::milliseconds limit) {
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int raw = 0;
        pid_t got = ::waitpid(pid_, &raw, WNOHANG);
        if (got == pid_) {
            status_ = WIFSIGNALED(raw) ? killed(WTERMSIG(raw)) : exited(WEXITSTATUS(raw));
            return status_;
        }
        if (got < 0 && errno != EINTR) return std::nullopt;
        // The deadline is tested after waitpid, so a limit of zero still looks once; `running`
        // depends on that.
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

// Not a pure query: if the child has ended, this collects and stores its status.
bool Process::running() {
    return pid_ > 0 && !wait_exit(0ms).has_value();
}

// Empty when output went to a pipe, as no such file is created then.
std::string Process::stdout_text() const {
    return read_file(stdout_file_);
}
std::string Process::stderr_text() const {
    return read_file(stderr_file_);
}

bool wait_serving(const std::filesystem::path& socket, Process* process,
                  std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (auto client = Client::connect(socket); client.ok()) {
            // Accepting a connection is not enough; the daemon counts as serving once it answers
            // hello with hello_ok.
            auto reply = client->hello();
            if (reply.ok() && reply->find("type") &&
                *reply->find("type") == json::Value("hello_ok"))
                return true;
        }
        // Gives up early once a known process has ended. With a null process only the deadline
        // ends the wait.
        if (process && !process->running()) return false;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// ---- Daemon

Daemon::Daemon() : Daemon(Options{}) {}

Daemon::Daemon(Options options) : options_(std::move(options)) {
    socket_ = home() / ".orvane" / "daemon.sock";
    // Stored in the options rather than passed once, so processes started later through `run` get
    // the same tick.
    if (options_.idle_tick.count() > 0)
        options_.env.push_back("ORVANE_IDLE_TICK_MS=" + std::to_string(options_.idle_tick.count()));
    // `process_` stays null here, which the methods below allow for.
    if (!options_.start) return;
    std::vector<std::string> args{"--socket", socket_.string()};
    args.insert(args.end(), options_.args.begin(), options_.args.end());
    process_ = std::make_unique<Process>(Process::Options{args, home(), options_.env});
    if (!process_->started()) {
        ADD_FAILURE() << process_->start_error();
        return;
    }
    if (options_.wait_ready && !wait_ready())
        ADD_FAILURE() << "the daemon did not start accepting at " << socket_
                      << "; its standard error: " << stderr_text();
}

Daemon::~Daemon() {
    // Our own child is killed and collected first, so the scan that follows deals only with what
    // it or a bridge left behind.
    process_.reset();
    // Panes and daemons launched by a bridge carry the home in their environment.
    kill_marked(home().string());
}

// Only failed connections are retried. Once connected, a failed hello or another answer is
// returned as an error at once.
Result<Client> Daemon::hello_client(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        auto client = Client::connect(socket_);
        if (client.ok()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The hello gets at least ten seconds even if less is left, so the call can outlast
            // `limit`.
            auto reply = client->hello(2, std::max<std::chrono::milliseconds>(left, 10s));
            if (!reply.ok()) return reply.error();
            const json::Value* type = reply->find("type");
            if (!type || *type != json::Value("hello_ok"))
                return fail("hello answered with " + json::write(*reply));
            return client;
        }
        if (process_ && !process_->running()) return fail("the daemon ended");
        if (Clock::now() >= deadline) return client.error();
        std::this_thread::sleep_for(10ms);
    }
}

bool Daemon::wait_ready(std::chrono::milliseconds limit) {
    return wait_serving(socket_, process_.get(), limit);
}

Client Daemon::connect() {
    auto client = try_connect();
    if (!client.ok()) {
        ADD_FAILURE() << "cannot connect to " << socket_ << ": " << client.message();
        // The test is already marked as failed; the unconnected client makes later sends return
        // "not connected" instead of crashing.
        return Client();
    }
    return std::move(client).value();
}

// The process gets this home in its environment, so the destructor's scan also finds what it
// leaves running. The caller owns the returned object, and destroying it kills the child if its
// exit was not collected.
std::unique_ptr<Process> Daemon::run(std::vector<std::string> args, bool stdout_pipe) const {
    auto process = std::make_unique<Process>(
        Process::Options{std::move(args), home(), options_.env, stdout_pipe});
    if (!process->started()) ADD_FAILURE() << process->start_error();
    return process;
}

}  // namespace harness
