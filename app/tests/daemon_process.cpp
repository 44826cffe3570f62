/*
 * Starts, watches and stops a real daemon for the end-to-end tests. Constructing a DaemonProcess
 * spawns the program, waitAccepting then polls its socket until a connection succeeds, and
 * destruction kills and reaps it. A failed spawn leaves pid_ at -1, which signal and kill pass
 * over. Daemons launched by the client under test have another owner, so stopLaunched can only
 * watch for their end.
 */
#include "app/tests/daemon_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#ifndef ORVANE_DAEMON_EXE
#error "ORVANE_DAEMON_EXE names the built daemon"
#endif

extern char** environ;

namespace app::e2e {

using namespace std::chrono_literals;

std::string daemonExe() {
    return ORVANE_DAEMON_EXE;
}

TempDir::TempDir() {
    // mkdtemp replaces the X's in this buffer, so afterwards the string holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-app-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure instead of throwing, which must not happen in
    // a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

DaemonProcess::DaemonProcess(const std::filesystem::path& home, const std::filesystem::path& socket)
    : DaemonProcess(home, socket, daemonExe()) {}

DaemonProcess::DaemonProcess(const std::filesystem::path& home, const std::filesystem::path& socket,
                             const std::filesystem::path& program)
    : socket_(socket) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // The runner's own HOME and ORVANE_ settings are dropped so they cannot steer the daemon;
        // HOME is added back below with the test's directory.
        if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "ORVANE_", 7) != 0) env.push_back(*e);
    }
    env.push_back("HOME=" + home.string());
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must not change from here until the
    // spawn.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string exe = program.string(), flag = "--socket", path = socket.string();
    char* argv[] = {exe.data(), flag.data(), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (home / "daemon.out").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (home / "daemon.err").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Default signal handling, whatever the test runner set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (::posix_spawn(&pid_, exe.c_str(), &actions, &attributes, argv, envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

DaemonProcess::~DaemonProcess() {
    kill();
}

bool DaemonProcess::waitAccepting() const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void DaemonProcess::signal(int sig) const {
    // Only SIGSTOP goes on to the wait; other signals return as soon as they are sent.
    if (pid_ <= 0 || ::kill(pid_, sig) != 0 || sig != SIGSTOP) return;
    // A stop takes effect at the daemon's next entry to the kernel; until then
    // it may still read and answer. Wait until it is seen stopped.
    int status = 0;
    // WUNTRACED reports a stopped child without reaping it, so kill can still wait for it later.
    while (::waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
}

void DaemonProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Marks the process as reaped, so a second call, such as the destructor's after an explicit
    // kill, does not signal a reused pid.
    pid_ = -1;
}

void stopLaunched(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    // Bounded at 10 s, so a process that is never reaped cannot hang the test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Gone once reaped by the background reaper (a zombie still answers kill 0).
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace app::e2e
