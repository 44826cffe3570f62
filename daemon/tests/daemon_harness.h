// End-to-end harness: runs the real built `orvane-daemon` in a temporary home
// with its own socket, and talks to it the way clients do.
//
//   harness::Daemon daemon;                       // started, accepting
//   harness::Client client = daemon.connect();
//   auto reply = client.hello();                  // hello (id 1, protocol 2), its reply
//   client.send(json::Object{{"id", 2u}, {"type", "events.snapshot"}});
//   auto snapshot = client.receive_type("events.snapshot");  // skips other frames
//   ASSERT_TRUE(reply.ok()) << reply.message();
//   EXPECT_EQ(*reply->find("type"), json::Value("hello_ok"));
//   daemon.signal(SIGTERM);
//   EXPECT_EQ(daemon.wait_exit(), harness::exited(0));
//
// Every blocking call has a time limit, so a broken daemon fails the test
// instead of hanging it. Dropping a Daemon (or a Process) kills and reaps it
// and every process it started (panes, daemons launched by a bridge), then
// removes the temporary directory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json/value.h"
#include "support/result.h"

namespace harness {

using namespace std::chrono_literals;

// The path of the built daemon executable.
std::string daemon_exe();

// How a process ended, as a comparable value: `exited(0)`, `killed(SIGKILL)`.
struct ExitStatus {
    bool signalled = false;
    int code = 0;  // exit status, or the signal number when signalled
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
inline ExitStatus exited(int code) {
    return {false, code};
}
inline ExitStatus killed(int signal) {
    return {true, signal};
}
std::string describe(const ExitStatus& status);
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// A temporary directory, removed with everything in it when dropped.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A client connection: a blocking unix socket with a receive time limit.
class Client {
  public:
    Client() = default;
    explicit Client(int fd);
    Client(Client&& other) noexcept;
    Client& operator=(Client&& other) noexcept;
    ~Client();

    static Result<Client> connect(const std::filesystem::path& socket);

    // One frame holding the compact text of `message`.
    Result<void> send(const json::Value& message);
    // One frame holding `payload` as it is.
    Result<void> send_payload(std::string_view payload);
    // Bytes as they are, frames or not.
    Result<void> send_bytes(std::string_view bytes);

    // The next frame, parsed (keys ascending). Fails with "timed out",
    // "connection closed" or the read or parse error.
    Result<json::Value> receive(std::chrono::milliseconds limit = 10s);
    // The next frame's payload as it came.
    Result<std::string> receive_payload(std::chrono::milliseconds limit = 10s);
    // The next frame whose "type" is `type`; frames of other types (broadcast
    // output, events) are skipped.
    Result<json::Value> receive_type(std::string_view type, std::chrono::milliseconds limit = 10s);

    // Sends {"id":1,"protocol":protocol,"type":"hello"} and returns the next frame.
    Result<json::Value> hello(unsigned protocol = 2, std::chrono::milliseconds limit = 10s);

    // True once the daemon has closed the connection (unread frames are
    // discarded); false when it is still open after `limit`.
    bool wait_closed(std::chrono::milliseconds limit = 10s);

    // Ends our sending side; the daemon may still write.
    void shutdown_write();
    void close();
    int fd() const { return fd_; }

  private:
    Result<void> read_exact(char* out, std::size_t n,
                            std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
};

// A process running the daemon executable with chosen arguments, its
// environment reduced to the temporary home. Standard output and error go to
// files; standard input is a pipe the test may write to or close.
class Process {
  public:
    struct Options {
        std::vector<std::string> args;  // after the program name
        std::filesystem::path home;     // HOME for the child
        // Extra variables ("NAME=value"); ORVANE_SOCKET is not inherited.
        std::vector<std::string> env;
        // Standard output as a pipe the test reads (read_stdout), else a file.
        bool stdout_pipe = false;
        // The program; empty: the built daemon.
        std::string exe;
    };

    explicit Process(Options options);
    ~Process();  // kills and reaps it and everything started under `home`
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    const std::string& start_error() const { return start_error_; }

    Result<void> write_stdin(std::string_view bytes);
    void close_stdin();
    // What one read of standard output gives (at most `n` bytes), waiting up
    // to `limit` for it; empty at the end of output. Fails with "timed out".
    Result<std::string> read_stdout(std::size_t n = 65536, std::chrono::milliseconds limit = 10s);

    void signal(int signal) const;
    // The exit status, or none when it is still running after `limit`.
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds limit = 10s);
    // Still running (not yet reaped and not a zombie).
    bool running();

    // What it wrote so far (only when not piped).
    std::string stdout_text() const;
    std::string stderr_text() const;

  private:
    Options options_;
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    std::filesystem::path stdout_file_;
    std::filesystem::path stderr_file_;
    std::string start_error_;
};

// True once a client connecting to `socket` completes a hello handshake
// (protocol 2): the daemon's loop is running, so its signal handlers are in
// place. A socket that merely accepts may belong to a daemon still starting.
// False when `process` (if given) ends first or `limit` passes.
bool wait_serving(const std::filesystem::path& socket, Process* process,
                  std::chrono::milliseconds limit = 10s);

// Kills (SIGKILL) every process other than this one whose command line or
// environment mentions `marker`, such as a temporary home, and waits (up to
// a few seconds) until none is left. Only processes started by a test carry it.
void kill_marked(const std::string& marker);

// A daemon in its own temporary home, started with
// `--socket <home>/.orvane/daemon.sock` and the given extra arguments.
class Daemon {
  public:
    struct Options {
        std::vector<std::string> args;           // besides --socket
        std::vector<std::string> env;            // "NAME=value"
        std::chrono::milliseconds idle_tick{0};  // 0: the daemon's own 60 s
        bool start = true;                       // false: only the home and the socket path
        bool wait_ready = true;                  // wait until it accepts
    };

    Daemon();
    explicit Daemon(Options options);
    ~Daemon();

    const std::filesystem::path& home() const { return home_.path(); }
    const std::filesystem::path& socket() const { return socket_; }
    Process& process() { return *process_; }
    pid_t pid() const { return process_->pid(); }

    // wait_serving() on this daemon's socket.
    bool wait_ready(std::chrono::milliseconds limit = 10s);
    // A connected client; fails the calling test (and returns an unconnected
    // client) when the daemon does not accept.
    Client connect();
    Result<Client> try_connect() { return Client::connect(socket_); }
    // A client that completed a hello handshake (protocol 2), retried until
    // the daemon serves; for daemons started without waiting, such as one
    // that may leave at its first idle tick unless a client holds it. The
    // reply may take what is left of the limit, and at least 10 s.
    Result<Client> hello_client(std::chrono::milliseconds limit = 10s);

    void signal(int signal) const { process_->signal(signal); }
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds limit = 10s) {
        return process_->wait_exit(limit);
    }
    std::string stdout_text() const { return process_->stdout_text(); }
    std::string stderr_text() const { return process_->stderr_text(); }

    // Another run of the executable in the same home (a second start, a
    // bridge), with the same environment as the daemon. Processes it starts
    // in turn (a daemon launched by a bridge) are killed with the Daemon.
    std::unique_ptr<Process> run(std::vector<std::string> args, bool stdout_pipe = false) const;

  private:
    Options options_;
    TempDir home_;
    std::filesystem::path socket_;
    std::unique_ptr<Process> process_;
};

}  // namespace harness
