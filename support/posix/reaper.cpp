/*
 * Collects ended children on one background thread that starts with the first child handed over
 * and ends when none is left. reap_in_background passes a pidfd to the shared instance, which adds
 * it to a list under the lock and either wakes the running thread or starts one. The thread copies
 * the list, polls the copy without the lock, reaps what has ended and then removes those entries
 * under the lock.
 */
#include "support/posix/reaper.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace posix {
namespace {

class Reaper {
  public:
    void add(std::shared_ptr<const Fd> pidfd) {
        std::lock_guard lock(mu_);
        children_.push_back(std::move(pidfd));
        if (running_) {
            const std::uint64_t one = 1;
            // The eventfd keeps its count until read, so a wake sent while the thread is outside
            // poll still ends its next poll at once.
            [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
            return;
        }
        if (!wake_) wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        running_ = true;
        // Detached: it ends on its own once every child is collected.
        std::thread([this] { run(); }).detach();
    }

  private:
    void run() {
        std::vector<std::shared_ptr<const Fd>> watching;
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard lock(mu_);
                if (children_.empty()) {
                    // Cleared under the same lock that saw the list empty: a concurrent add either
                    // comes first and is seen here, or comes later and starts a new thread.
                    running_ = false;
                    return;
                }
                // The copied shared pointers keep the descriptors open while they are polled
                // without the lock.
                watching = children_;
            }
            fds.clear();
            // The wake descriptor takes slot 0, so fds[i] belongs to watching[i - 1].
            fds.push_back({wake_.get(), POLLIN, 0});
            for (const auto& child : watching)
                fds.push_back({child->get(), POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                // Nothing sensible to do but try again a little later.
                ::poll(nullptr, 0, 100);
            }
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                // Resets the count to zero; otherwise poll would return immediately from then on.
                [[maybe_unused]] ssize_t n = ::read(wake_.get(), &count, sizeof count);
            }
            std::vector<const Fd*> done;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                siginfo_t info{};
                const int rc = ::waitid(static_cast<idtype_t>(P_PIDFD),
                                        static_cast<id_t>(fds[i].fd), &info, WEXITED | WNOHANG);
                // ECHILD: someone else reaped it after all.
                if ((rc == 0 && info.si_pid != 0) || (rc != 0 && errno == ECHILD)) {
                    done.push_back(watching[i - 1].get());
                }
            }
            // The raw pointers in `done` outlive this, because children_ still owns the same
            // objects and only this thread removes them.
            watching.clear();
            if (done.empty()) continue;
            std::lock_guard lock(mu_);
            std::erase_if(children_, [&](const auto& child) {
                for (const Fd* d : done)
                    if (d == child.get()) return true;
                return false;
            });
        }
    }

    std::mutex mu_;
    std::vector<std::shared_ptr<const Fd>> children_;
    bool running_ = false;
    Fd wake_;
};

Reaper& reaper() {
    // Never destroyed: a detached reaper thread may still run at exit.
    static Reaper* instance = new Reaper;
    return *instance;
}

}  // namespace

void reap_in_background(std::shared_ptr<const Fd> pidfd) {
    if (!pidfd || !pidfd->valid()) return;
    reaper().add(std::move(pidfd));
}

}  // namespace posix
