#include "support/posix/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>

#include "support/os_error.h"

namespace posix {
namespace {

// What the child reads; filled in completely before the fork.
struct Prepared {
    std::vector<std::string> candidates;  // paths to try, in order
    std::vector<char*> argv;              // null-terminated
    std::vector<char*> script_argv;       // "/bin/sh", <candidate>, argv[1..], null
    std::vector<char*> envp;              // null-terminated
    const char* cwd = nullptr;
    bool exit_127 = false;
    const rlimit* open_files = nullptr;
    int max_fd = 0;  // for closing descriptors where close_range is missing
};

std::string_view path_of(const std::vector<std::string>& env) {
    for (const auto& entry : env) {
        if (entry.starts_with("PATH=")) return std::string_view(entry).substr(5);
    }
    return "/bin:/usr/bin";
}

std::vector<std::string> candidates_for(const std::string& program,
                                        const std::vector<std::string>& env) {
    if (program.find('/') != std::string::npos) return {program};
    std::vector<std::string> out;
    std::string_view path = path_of(env);
    for (;;) {
        const std::size_t colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        // An empty entry means the current directory.
        std::string candidate(dir.empty() ? "." : dir);
        candidate += '/';
        candidate += program;
        out.push_back(std::move(candidate));
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return out;
}

[[noreturn]] void fail_in_child(int report_fd, int err) {
    const char* p = reinterpret_cast<const char*>(&err);
    std::size_t left = sizeof err;
    while (left > 0) {
        const ssize_t n = ::write(report_fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::_exit(127);
}

void close_above_stdio_except(int keep, int max_fd) {
    const bool ranged =
        (keep == 3 || ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u) == 0) &&
        ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0;
    if (ranged) return;
    for (int fd = 3; fd < max_fd; ++fd) {
        if (fd != keep) ::close(fd);
    }
}

// The kernel's own layout of a signal action (SIG_DFL is a null handler).
struct KernelSigaction {
    void (*handler)(int) = nullptr;
    unsigned long flags = 0;
    void (*restorer)() = nullptr;
    std::uint64_t mask = 0;
};

// Runs in the forked child: async-signal-safe calls only, no allocation.
[[noreturn]] void run_child(Prepared& p, int slave, int report_fd) {
    // Straight to the kernel: the C library refuses to touch the signals it
    // reserves for itself, and an ignored one would stay ignored across exec.
    const KernelSigaction dfl{};
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof(dfl.mask));
        }
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (::setsid() < 0) fail_in_child(report_fd, errno);
    if (slave < 3) {
        slave = ::fcntl(slave, F_DUPFD, 3);
        if (slave < 0) fail_in_child(report_fd, errno);
    }
    if (::ioctl(slave, TIOCSCTTY, 0) != 0) fail_in_child(report_fd, errno);
    for (int fd = 0; fd < 3; ++fd) {
        if (::dup2(slave, fd) < 0) fail_in_child(report_fd, errno);
    }
    close_above_stdio_except(report_fd, p.max_fd);
    if (p.cwd && ::chdir(p.cwd) != 0 && !p.exit_127) fail_in_child(report_fd, errno);
    if (p.open_files && ::setrlimit(RLIMIT_NOFILE, p.open_files) != 0)
        fail_in_child(report_fd, errno);

    // The search follows execvp: a missing candidate moves on, a permission
    // problem is remembered but does not stop the search, anything else does.
    int err = ENOENT;
    bool denied = false;
    for (auto& candidate : p.candidates) {
        ::execve(candidate.c_str(), p.argv.data(), p.envp.data());
        err = errno;
        if (err == ENOEXEC) {
            // A script without a "#!" line runs under the shell, as execvp does.
            p.script_argv[1] = candidate.data();
            ::execve(p.script_argv[0], p.script_argv.data(), p.envp.data());
            err = errno;
        }
        if (err == EACCES) {
            denied = true;
        } else if (err != ENOENT && err != ENOTDIR && err != ESTALE && err != ENODEV &&
                   err != ETIMEDOUT) {
            break;
        }
    }
    if (p.exit_127) ::_exit(127);
    if (denied && (err == ENOENT || err == ENOTDIR)) err = EACCES;
    fail_in_child(report_fd, err);
}

}  // namespace

Result<ChildProcess> spawn_on_pty(const SpawnRequest& request, int slave) {
    const std::string& program = request.executable ? *request.executable
                                 : request.argv.empty() ? std::string()
                                                        : request.argv[0];
    if (program.empty()) return support::os_error(ENOENT);

    Prepared p;
    p.candidates = request.executable ? std::vector<std::string>{program}
                                      : candidates_for(program, request.env);
    p.exit_127 = request.exec_failure_exits_127;
    std::vector<std::string> argv = request.argv;  // writable copies for execve
    std::vector<std::string> env = request.env;
    for (auto& arg : argv)
        p.argv.push_back(arg.data());
    p.argv.push_back(nullptr);
    static char sh[] = "/bin/sh";
    p.script_argv.push_back(sh);
    p.script_argv.push_back(nullptr);  // the candidate, set in the child
    for (std::size_t i = 1; i < argv.size(); ++i)
        p.script_argv.push_back(argv[i].data());
    p.script_argv.push_back(nullptr);
    for (auto& entry : env)
        p.envp.push_back(entry.data());
    p.envp.push_back(nullptr);
    if (request.cwd) p.cwd = request.cwd->c_str();
    if (request.open_files) p.open_files = &*request.open_files;
    struct rlimit limit {};
    p.max_fd = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < INT_MAX
                   ? static_cast<int>(limit.rlim_cur)
                   : 65536;

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return support::os_error(errno);
    Fd report_read(pipe_fds[0]);
    Fd report_write(pipe_fds[1]);
    if (report_write.get() < 3) {
        // The child puts the terminal on 0-2; the report pipe must not be there.
        report_write.reset(::fcntl(report_write.get(), F_DUPFD_CLOEXEC, 3));
        if (!report_write) return support::os_error(errno);
    }

    // With every signal blocked across the fork, no handler of this process
    // can run in the child before the child has reset the dispositions.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) run_child(p, slave, report_write.get());
    const int fork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    report_write.reset();
    if (pid < 0) return support::os_error(fork_errno);

    auto pidfd = open_pidfd(pid);
    if (!pidfd) {
        // Cannot happen for our own unreaped child short of running out of
        // descriptors; stop and collect it rather than leave it unmanaged.
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return pidfd.error();
    }
    ChildProcess child(pid, std::move(*pidfd));

    int child_errno = 0;
    std::size_t got = 0;
    while (got < sizeof child_errno) {
        const ssize_t n = ::read(report_read.get(), reinterpret_cast<char*>(&child_errno) + got,
                                 sizeof child_errno - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == 0) return child;  // the pipe closed on a successful exec
    (void)child.wait();
    return support::os_error(got == sizeof child_errno ? child_errno : EIO);
}

}  // namespace posix
