#include "support/posix/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"
#include "support/posix/fd.h"

namespace posix {
namespace {

class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

// Reads what is there; returns false at end of file or on an error.
bool drain(int fd, std::string& into) {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;
    }
}

}  // namespace

Result<SubprocessOutput> run_subprocess(const SubprocessRequest& request) {
    if (request.argv.empty() || request.argv[0].empty()) return support::os_error(ENOENT);

    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return support::os_error(errno);
    Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return support::os_error(errno);
    Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

    SpawnSetup setup;
    int rc = ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), 1);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), 2);
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (rc == 0 && request.cwd) {
        rc = ::posix_spawn_file_actions_addchdir_np(&setup.actions, request.cwd->c_str());
    }
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&setup.attr, &all);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&setup.attr, &none);
    if (rc == 0) rc = ::posix_spawnattr_setpgroup(&setup.attr, 0);
    if (rc == 0) {
        rc = ::posix_spawnattr_setflags(
            &setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    if (rc != 0) return support::os_error(rc);

    std::vector<std::string> argv = request.argv;
    std::vector<char*> argv_ptrs;
    for (auto& arg : argv)
        argv_ptrs.push_back(arg.data());
    argv_ptrs.push_back(nullptr);
    std::vector<std::string> env;
    std::vector<char*> env_ptrs;
    if (request.env) {
        env = *request.env;
        for (auto& entry : env)
            env_ptrs.push_back(entry.data());
        env_ptrs.push_back(nullptr);
    }
    char** envp = request.env ? env_ptrs.data() : ::environ;

    pid_t pid = -1;
    rc = ::posix_spawnp(&pid, argv_ptrs[0], &setup.actions, &setup.attr, argv_ptrs.data(), envp);
    if (rc != 0) return support::os_error(rc);
    out_write.reset();
    err_write.reset();

    auto pidfd = open_pidfd(pid);
    if (!pidfd) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return pidfd.error();
    }
    ChildProcess child(pid, std::move(*pidfd));

    ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err_read.get(), F_SETFL, O_NONBLOCK);
    SubprocessOutput result;
    std::optional<ExitStatus> status;
    const auto deadline = std::chrono::steady_clock::now() + request.time_limit;
    while (out_read || err_read || !status) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fds[3] = {{out_read.get(), POLLIN, 0},
                         {err_read.get(), POLLIN, 0},
                         {status ? -1 : child.pidfd(), POLLIN, 0}};
        const int ready =
            ::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (ready < 0 && errno != EINTR) return support::os_error(errno);
        if (ready <= 0) continue;
        if (fds[0].revents && !drain(out_read.get(), result.out)) out_read.reset();
        if (fds[1].revents && !drain(err_read.get(), result.err)) err_read.reset();
        if (fds[2].revents) {
            auto got = child.try_wait();
            if (!got) return got.error();
            status = *got;
        }
    }
    if (!status) {
        // The group id is the child's pid, which stays ours until we reap it.
        ::kill(-pid, SIGKILL);
        (void)child.signal(SIGKILL);
        result.timed_out = true;
        auto got = child.wait();
        if (!got) return got.error();
        status = *got;
    }
    result.status = *status;
    return result;
}

}  // namespace posix
