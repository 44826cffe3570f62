#include "app/core/client/daemon_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cstring>
#include <utility>

#include "support/posix/child_process.h"

extern char** environ;

namespace app {

namespace {

// The spawn attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

Error cannotLaunch(const std::string& executable, int errnum) {
    return Error("cannot launch " + executable + ": " + std::strerror(errnum), errnum);
}

}  // namespace

Result<pid_t> launchDaemon(const std::string& executable, const std::string& socketPath) {
    SpawnSetup s;
    // Signal dispositions and mask back to their defaults, so the daemon does
    // not inherit what the app's toolkit set up.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&s.attr, &all);
    posix_spawnattr_setsigmask(&s.attr, &none);
    posix_spawnattr_setflags(&s.attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0);
    // Every other descriptor, including ones other threads open meanwhile.
    posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);

    std::string program = executable;
    std::string flag = "--socket";
    std::string path = socketPath;
    char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, executable.c_str(), &s.actions, &s.attr, argv, environ);
    if (err != 0) return cannotLaunch(executable, err);

    // Reaped in the background once it ends; its status is of no interest.
    auto pidfd = posix::open_pidfd(pid);
    if (pidfd) posix::ChildProcess(pid, std::move(pidfd).value());
    return pid;
}

}  // namespace app
