// A started child process, held through a pidfd.
//
// Signals go through the pidfd, so once the child has been reaped a signal fails
// with ESRCH ("No such process (os error 3)") instead of reaching whatever
// process later receives the same id. A ChildProcess dropped before its child
// was reaped hands the child to the background reaper (support/posix/reaper.h):
// an abandoned child never stays a zombie.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>

#include "support/posix/fd.h"
#include "support/result.h"

namespace posix {

struct ExitStatus {
    bool signaled = false;
    int code = 0;    // the exit status, when not signaled
    int signal = 0;  // the terminating signal, when signaled
    bool core_dumped = false;  // the signal wrote a core file

    bool success() const { return !signaled && code == 0; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// Sends signals to one child. Copies share the pidfd; usable from any thread,
// also while another thread waits for the child.
class ChildKiller {
  public:
    ChildKiller() = default;
    Result<void> signal(int sig) const;
    // SIGHUP, as a terminal hang-up would.
    Result<void> kill() const;
    // Waits up to `limit` for the child to end, without reaping it; true once
    // it has ended (or was reaped already).
    bool ended_within(std::chrono::milliseconds limit) const;

  private:
    friend class ChildProcess;
    explicit ChildKiller(std::shared_ptr<const Fd> pidfd) : pidfd_(std::move(pidfd)) {}
    std::shared_ptr<const Fd> pidfd_;
};

class ChildProcess {
  public:
    // Takes ownership of an unreaped child of this process and its pidfd.
    ChildProcess(pid_t pid, Fd pidfd);
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    int pidfd() const { return pidfd_ ? pidfd_->get() : -1; }
    ChildKiller killer() const { return ChildKiller(pidfd_); }
    Result<void> signal(int sig) const { return killer().signal(sig); }

    // Blocks until the child ends and reaps it. Once reaped, later calls give
    // the same status.
    Result<ExitStatus> wait();
    // Reaps the child if it has ended; none while it runs.
    Result<std::optional<ExitStatus>> try_wait();
    bool reaped() const { return status_.has_value(); }

  private:
    Result<std::optional<ExitStatus>> wait_with(int options);
    void abandon();

    pid_t pid_ = -1;
    std::shared_ptr<const Fd> pidfd_;
    std::optional<ExitStatus> status_;
};

// pidfd_open, as an Fd.
Result<Fd> open_pidfd(pid_t pid);

}  // namespace posix
