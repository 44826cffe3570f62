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

// What the child reads, filled in completely before the vfork: plain
// pointers into arrays the parent owns, so the child calls no library code
// of ours.
struct ChildPlan {
    char* const* candidates = nullptr;  // paths to try, in order
    std::size_t candidate_count = 0;
    char* const* argv = nullptr;   // null-terminated
    char** script_argv = nullptr;  // "/bin/sh", <candidate>, argv[1..], null
    char* const* envp = nullptr;   // null-terminated
    const char* cwd = nullptr;
    bool exit_127 = false;
    const rlimit* open_files = nullptr;
    int max_fd = 0;  // for closing descriptors where close_range is missing
    int slave = -1;
    // Where a child that gives up writes its errno; closed on exec.
    int report_fd = -1;
};

// Runs in the child, whose frames never return.
#define ORVANE_IN_CHILD __attribute__((no_sanitize("address", "thread", "undefined")))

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

ORVANE_IN_CHILD void close_above_stdio_except(int keep, int max_fd) {
    const bool ranged =
        (keep == 3 || ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u) == 0) &&
        ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0;
    if (ranged) return;
    for (int fd = 3; fd < max_fd; ++fd) {
        if (fd != keep) ::syscall(SYS_close, fd);
    }
}

// The kernel's own layout of a signal action (SIG_DFL is a null handler).
struct KernelSigaction {
    void (*handler)(int) = nullptr;
    unsigned long flags = 0;
    void (*restorer)() = nullptr;
    std::uint64_t mask = 0;
};

[[noreturn]] ORVANE_IN_CHILD void exit_child() {
    ::syscall(SYS_exit_group, 127);
    __builtin_unreachable();
}

[[noreturn]] ORVANE_IN_CHILD void fail_in_child(const ChildPlan& p, int err) {
    const char* at = reinterpret_cast<const char*>(&err);
    std::size_t left = sizeof err;
    while (left > 0) {
        const long n = ::syscall(SYS_write, p.report_fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    exit_child();
}

// Runs in the child, in this process's memory and on the calling thread's
// stack until it execs: bare system calls only (no allocation, no lock,
// nothing the parent's threads could be holding, nothing a sanitizer
// intercepts), and it never returns.
[[noreturn]] ORVANE_IN_CHILD void run_child(const ChildPlan& p) {
    int slave = p.slave;
    // Straight to the kernel: the C library refuses to touch the signals it
    // reserves for itself, and an ignored one would stay ignored across exec.
    const KernelSigaction dfl{};
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof(dfl.mask));
        }
    }
    const std::uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);

    if (::syscall(SYS_setsid) < 0) fail_in_child(p, errno);
    if (slave < 3) {
        slave = static_cast<int>(::syscall(SYS_fcntl, slave, F_DUPFD, 3));
        if (slave < 0) fail_in_child(p, errno);
    }
    if (::syscall(SYS_ioctl, slave, TIOCSCTTY, 0) != 0) fail_in_child(p, errno);
    for (int fd = 0; fd < 3; ++fd) {
        if (::syscall(SYS_dup2, slave, fd) < 0) fail_in_child(p, errno);
    }
    close_above_stdio_except(p.report_fd, p.max_fd);
    if (p.cwd && ::syscall(SYS_chdir, p.cwd) != 0 && !p.exit_127) fail_in_child(p, errno);
    if (p.open_files && ::syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, p.open_files, nullptr) != 0)
        fail_in_child(p, errno);

    // The search follows execvp: a missing candidate moves on, a permission
    // problem is remembered but does not stop the search, anything else does.
    int err = ENOENT;
    bool denied = false;
    for (std::size_t i = 0; i < p.candidate_count; ++i) {
        char* const candidate = p.candidates[i];
        ::syscall(SYS_execve, candidate, p.argv, p.envp);
        err = errno;
        if (err == ENOEXEC) {
            // A script without a "#!" line runs under the shell, as execvp does.
            p.script_argv[1] = candidate;
            ::syscall(SYS_execve, p.script_argv[0], p.script_argv, p.envp);
            err = errno;
        }
        if (err == EACCES) {
            denied = true;
        } else if (err != ENOENT && err != ENOTDIR && err != ESTALE && err != ENODEV &&
                   err != ETIMEDOUT) {
            break;
        }
    }
    if (p.exit_127) exit_child();
    if (denied && (err == ENOENT || err == ENOTDIR)) err = EACCES;
    fail_in_child(p, err);
}

// Apart from its caller, so that no local of the caller lives across the
// vfork, where the child may reuse its registers.
__attribute__((noinline)) pid_t start_child(const ChildPlan& p) {
    const pid_t pid = ::vfork();
    if (pid == 0) run_child(p);
    return pid;
}

}  // namespace

Result<ChildProcess> spawn_on_pty(const SpawnRequest& request, int slave) {
    const std::string& program = request.executable ? *request.executable
                                 : request.argv.empty() ? std::string()
                                                        : request.argv[0];
    if (program.empty()) return support::os_error(ENOENT);

    // Writable copies for execve, and the pointer arrays over them.
    std::vector<std::string> candidates = request.executable ? std::vector<std::string>{program}
                                                             : candidates_for(program, request.env);
    std::vector<std::string> argv = request.argv;
    std::vector<std::string> env = request.env;
    std::vector<char*> candidate_ptrs, argv_ptrs, script_argv_ptrs, envp_ptrs;
    for (auto& candidate : candidates)
        candidate_ptrs.push_back(candidate.data());
    for (auto& arg : argv)
        argv_ptrs.push_back(arg.data());
    argv_ptrs.push_back(nullptr);
    static char sh[] = "/bin/sh";
    script_argv_ptrs.push_back(sh);
    script_argv_ptrs.push_back(nullptr);  // the candidate, set in the child
    for (std::size_t i = 1; i < argv.size(); ++i)
        script_argv_ptrs.push_back(argv[i].data());
    script_argv_ptrs.push_back(nullptr);
    for (auto& entry : env)
        envp_ptrs.push_back(entry.data());
    envp_ptrs.push_back(nullptr);

    ChildPlan p;
    p.candidates = candidate_ptrs.data();
    p.candidate_count = candidate_ptrs.size();
    p.argv = argv_ptrs.data();
    p.script_argv = script_argv_ptrs.data();
    p.envp = envp_ptrs.data();
    p.exit_127 = request.exec_failure_exits_127;
    if (request.cwd) p.cwd = request.cwd->c_str();
    if (request.open_files) p.open_files = &*request.open_files;
    struct rlimit limit {};
    p.max_fd = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < INT_MAX
                   ? static_cast<int>(limit.rlim_cur)
                   : 65536;
    p.slave = slave;

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return support::os_error(errno);
    Fd report_read(pipe_fds[0]);
    Fd report_write(pipe_fds[1]);
    if (report_write.get() < 3) {
        // The child puts the terminal on 0-2; the report pipe must not be there.
        report_write.reset(::fcntl(report_write.get(), F_DUPFD_CLOEXEC, 3));
        if (!report_write) return support::os_error(errno);
    }
    p.report_fd = report_write.get();

    // With every signal blocked across the vfork (the C library's own ones
    // too), no handler of this process can run in the child, which shares its
    // memory, before the child has reset the dispositions.
    std::uint64_t all = ~std::uint64_t{0};
    std::uint64_t previous = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &previous, sizeof all);
    // The child borrows this process's memory instead of copying its page
    // tables, and this thread waits until it has exec'd or ended: with many
    // threads and a large address space a fork costs milliseconds, and every
    // thread then takes copy-on-write faults.
    const pid_t pid = start_child(p);
    const int vfork_errno = errno;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &previous, nullptr, sizeof previous);
    report_write.reset();
    if (pid < 0) return support::os_error(vfork_errno);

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
