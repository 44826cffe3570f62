#include "daemon/login/bridge.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "support/os_error.h"
#include "support/posix/fd.h"

extern char** environ;

namespace bridge {

namespace {

constexpr std::size_t kBufferSize = 8192;
constexpr int kLaunchAttempts = 100;
constexpr std::chrono::milliseconds kLaunchPause{50};

Result<posix::Fd> connect_to(const std::string& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.empty() || socket_path.size() >= sizeof(address.sun_path))
        return fail(
            "cannot connect to " + socket_path + ": " + support::os_error_text(ENAMETOOLONG),
            ENAMETOOLONG);
    std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
    posix::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return support::os_error(errno);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return fail("cannot connect to " + socket_path + ": " + support::os_error_text(errno),
                    errno);
    return fd;
}

// Starts this executable as a daemon that ends when idle, in a session of its
// own with its standard streams on the null device and no other descriptor.
// It is not waited for.
Result<void> launch_daemon(const std::string& socket_path) {
    std::string exe(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= exe.size())
        return fail("cannot find the daemon executable: " +
                        support::os_error_text(n < 0 ? errno : ENAMETOOLONG),
                    n < 0 ? errno : ENAMETOOLONG);
    exe.resize(static_cast<std::size_t>(n));

    std::vector<std::string> args{exe, "--exit-when-idle", "--socket", socket_path};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    // Whatever else our caller left open (a pipe it waits on for end of
    // input, say) must not live on in a daemon that runs for minutes.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return fail("cannot start " + exe + ": " + support::os_error_text(rc), rc);
    return {};
}

Result<posix::Fd> connect_or_launch(const std::string& socket_path) {
    if (auto first = connect_to(socket_path); first.ok()) return first;
    ORVANE_TRY(launch_daemon(socket_path));
    for (int failed = 0;; ++failed) {
        std::this_thread::sleep_for(kLaunchPause);
        auto attempt = connect_to(socket_path);
        if (attempt.ok() || failed == kLaunchAttempts) return attempt;
    }
}

Result<void> write_all(int fd, std::string_view bytes, bool socket) {
    while (!bytes.empty()) {
        const ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                 : ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return support::os_error(errno);
        }
        if (n == 0) return fail("write zero byte into writer");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// How the two copy directions end: the first failure, or the daemon closing.
class Outcome {
  public:
    void finished(std::optional<Error> failure) {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        failure_ = std::move(failure);
        changed_.notify_all();
    }
    Result<void> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_; });
        if (failure_) return *failure_;
        return {};
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::optional<Error> failure_;
};

// Standard input to the socket. Each read is written at once, so nothing
// waits in a buffer. At the end of input only our sending side is closed.
void copy_input(int socket, std::shared_ptr<Outcome> outcome) {
    char buffer[kBufferSize];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return outcome->finished(support::os_error(errno));
        if (n == 0) {
            ::shutdown(socket, SHUT_WR);
            return;
        }
        auto written =
            write_all(socket, std::string_view(buffer, static_cast<std::size_t>(n)), true);
        if (!written.ok()) {
            // The daemon closed the connection: the other direction reads its
            // end and decides.
            if (written.error().code == EPIPE || written.error().code == ECONNRESET) return;
            return outcome->finished(written.error());
        }
    }
}

// The socket to standard output, until the daemon closes the connection.
void copy_output(int socket, std::shared_ptr<Outcome> outcome) {
    char buffer[kBufferSize];
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return outcome->finished(support::os_error(errno));
        if (n == 0) return outcome->finished(std::nullopt);
        auto written =
            write_all(STDOUT_FILENO, std::string_view(buffer, static_cast<std::size_t>(n)), false);
        if (!written.ok()) return outcome->finished(written.error());
    }
}

}  // namespace

Result<void> run(const std::string& socket_path) {
    auto connected = connect_or_launch(socket_path);
    if (!connected.ok()) return connected.error();
    const int socket = connected->get();

    // The copy that is still blocked when the other ends is not joined: the
    // process ends with it, as the bridge's caller expects.
    auto outcome = std::make_shared<Outcome>();
    std::thread(copy_input, socket, outcome).detach();
    std::thread(copy_output, socket, outcome).detach();
    auto result = outcome->wait();
    (void)connected->release();  // a detached copy may still be using it
    return result;
}

}  // namespace bridge
