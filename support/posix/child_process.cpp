/*
 * Signals, polls and reaps one child through a pidfd that ChildProcess shares with the
 * ChildKillers it hands out. Waiting for the end (ended_within) is kept apart from reaping
 * (wait_with), so a killer never consumes the exit status. The first successful reap is stored in
 * status_, which answers later waits and tells abandon whether the background reaper is still
 * needed.
 */
#include "support/posix/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "support/os_error.h"
#include "support/posix/reaper.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace posix {

Result<Fd> open_pidfd(pid_t pid) {
    // The flags argument 0 gives a close-on-exec descriptor.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0u);
    if (fd < 0) return support::os_error(errno);
    return Fd(static_cast<int>(fd));
}

Result<void> ChildKiller::signal(int sig) const {
    // A default-made killer, or one from a moved-from child, reports the same error as a child
    // already reaped.
    if (!pidfd_ || !pidfd_->valid()) return support::os_error(ESRCH);
    if (::syscall(SYS_pidfd_send_signal, pidfd_->get(), sig, nullptr, 0u) != 0) {
        return support::os_error(errno);
    }
    return {};
}

bool ChildKiller::ended_within(std::chrono::milliseconds limit) const {
    if (!pidfd_ || !pidfd_->valid()) return true;
    // A pidfd reads as readable once its process has ended.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{pidfd_->get(), POLLIN, 0};
        // poll takes a negative timeout as "wait forever", so a deadline already past becomes 0, a
        // single check. After EINTR the loop polls again with only the time that is left.
        const int n = ::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

Result<void> ChildKiller::kill() const {
    return signal(SIGHUP);
}

ChildProcess::ChildProcess(pid_t pid, Fd pidfd)
    : pid_(pid), pidfd_(std::make_shared<const Fd>(std::move(pidfd))) {}

// Moving a std::optional leaves the source engaged, so exchange is used to empty it as well; the
// moved-from object holds no pidfd, and its destructor hands nothing to the reaper.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        abandon();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    abandon();
}

void ChildProcess::abandon() {
    if (pidfd_ && !status_) reap_in_background(pidfd_);
    pidfd_.reset();
    pid_ = -1;
}

Result<ExitStatus> ChildProcess::wait() {
    auto got = wait_with(0);
    if (!got) return got.error();
    // Without WNOHANG a successful wait_with has reaped the child, so the inner optional is
    // filled.
    return **got;
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
    return wait_with(WNOHANG);
}

Result<std::optional<ExitStatus>> ChildProcess::wait_with(int options) {
    // A child can be reaped only once; a second waitid would fail, hence the stored status.
    if (status_) return status_;
    if (!pidfd_) return support::os_error(ECHILD);
    siginfo_t info{};
    for (;;) {
        // With WNOHANG, waitid also returns 0 when the child still runs; a zero si_pid afterwards
        // is what tells the two apart.
        info.si_pid = 0;
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_->get()), &info,
                     WEXITED | options) == 0) {
            break;
        }
        if (errno != EINTR) return support::os_error(errno);
    }
    if (info.si_pid == 0) return std::optional<ExitStatus>();  // WNOHANG, still running
    ExitStatus status;
    if (info.si_code == CLD_EXITED) {
        status.code = info.si_status;
    } else {
        status.signaled = true;
        status.signal = info.si_status;
        status.core_dumped = info.si_code == CLD_DUMPED;
    }
    status_ = status;
    return status_;
}

}  // namespace posix
