/*
 * Starts a program in its own process group with its standard streams on pipes, /dev/null or, for
 * stderr, the parent's own. spawn_piped makes the pipes, records the child's setup as spawn
 * actions and attributes, starts it and wraps it with a pidfd and the parent's pipe ends.
 * wait_within then reaps it, killing the group first if the limit passes.
 */
#include "support/posix/piped_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/os_error.h"

namespace posix {
namespace {

// Ties the two spawn objects to a scope, so every early return in spawn_piped releases them; a
// copy would destroy them twice.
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

struct Pipe {
    Fd read, write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return support::os_error(errno);
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

}  // namespace

// Signals the group first, then the child through its pidfd, which reaches it even if it has moved
// to another group.
void PipedChild::kill_group() {
    // A moved-from child has no pid: kill(-(-1)) would signal process 1.
    if (process_.reaped() || process_.pid() <= 0) return;
    // The group id is the child's pid, which stays ours until we reap it.
    ::kill(-process_.pid(), SIGKILL);
    (void)process_.signal(SIGKILL);
}

Result<PipedChild::Ended> PipedChild::wait_within(std::chrono::milliseconds limit) {
    Ended ended;
    // ended_within leaves the child unreaped, so its pid still names the group for kill_group. A
    // child that ends by itself between the two calls gives a normal exit status with timed_out
    // set. Nothing here reads the pipes, so a child blocked on a full one runs into the limit.
    if (!process_.killer().ended_within(limit)) {
        kill_group();
        ended.timed_out = true;
    }
    auto status = process_.wait();
    if (!status) return status.error();
    ended.status = *status;
    return ended;
}

Result<PipedChild> spawn_piped(const PipedChildRequest& request) {
    if (request.argv.empty() || request.argv[0].empty()) return support::os_error(ENOENT);

    std::optional<Pipe> in, err;
    if (request.pipe_stdin) {
        auto made = make_pipe();
        if (!made) return made.error();
        in = std::move(*made);
    }
    std::optional<Pipe> out;
    if (request.pipe_stdout) {
        auto made = make_pipe();
        if (!made) return made.error();
        out = std::move(*made);
    }
    if (request.pipe_stderr) {
        auto made = make_pipe();
        if (!made) return made.error();
        err = std::move(*made);
    }

    SpawnSetup setup;
    // The spawn functions return the error number instead of setting errno; the first failure
    // skips the remaining steps and is reported once below.
    int rc = in ? ::posix_spawn_file_actions_adddup2(&setup.actions, in->read.get(), 0)
                : ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) {
        rc = out ? ::posix_spawn_file_actions_adddup2(&setup.actions, out->write.get(), 1)
                 : ::posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // stderr is left untouched only when it is inherited and has no pipe; a requested pipe wins
    // over inheriting.
    if (rc == 0 && !(request.inherit_stderr && !err)) {
        rc = err ? ::posix_spawn_file_actions_adddup2(&setup.actions, err->write.get(), 2)
                 : ::posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Has to follow the dup2 actions, which still need the original pipe ends; it also closes
    // inherited descriptors that lack close-on-exec.
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (rc == 0 && request.cwd) {
        rc = ::posix_spawn_file_actions_addchdir_np(&setup.actions, request.cwd->c_str());
    }
    // Every bit set, not sigfillset: that leaves out the C library's own
    // signals, which its posix_spawn then sets to ignored in the child, and
    // an ignored signal stays ignored across exec.
    sigset_t all;
    sigset_t none;
    std::memset(&all, 0xff, sizeof all);
    ::sigemptyset(&none);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&setup.attr, &all);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&setup.attr, &none);
    // Group 0 makes the child leader of a new group whose id is its pid, which kill_group relies
    // on.
    if (rc == 0) rc = ::posix_spawnattr_setpgroup(&setup.attr, 0);
    if (rc == 0) {
        rc = ::posix_spawnattr_setflags(
            &setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    if (rc != 0) return support::os_error(rc);

    // posix_spawnp wants writable char pointers, so the strings are copied, and pointers are taken
    // only once the copies are complete.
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
    // The program is looked up in this process's PATH, not in the one request.env may carry.
    rc = ::posix_spawnp(&pid, argv_ptrs[0], &setup.actions, &setup.attr, argv_ptrs.data(), envp);
    if (rc != 0) return support::os_error(rc);

    auto pidfd = open_pidfd(pid);
    // Without a pidfd the child cannot be handed out, so it is killed and reaped here by pid.
    if (!pidfd) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return pidfd.error();
    }
    // The child's pipe ends close in this process on return; otherwise the reader would never see
    // end of file.
    return PipedChild(ChildProcess(pid, std::move(*pidfd)), in ? std::move(in->write) : Fd(),
                      out ? std::move(out->read) : Fd(), err ? std::move(err->read) : Fd());
}

}  // namespace posix
