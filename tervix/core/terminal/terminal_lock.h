// The lock that guards every access to one terminal.
//
// Fair: threads get it strictly in the order they asked (ticket order), so a
// busy feed cannot starve the thread that draws. Not re-entrant, and it checks
// its own use: taking it twice on one thread, or releasing it from a thread
// that does not hold it, stops the process at once. Code that runs both inside
// and outside the lock asks isHeldByCurrentThread() first.
//
// With profiling on it times how long threads wait for it ("Lock.Wait") and
// hold it ("Lock.Hold"), tagged with the kind of thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "tervix/core/diagnostics/profiling.h"

namespace tervix {

class TerminalLock final {
  public:
    TerminalLock() = default;
    TerminalLock(const TerminalLock&) = delete;
    TerminalLock& operator=(const TerminalLock&) = delete;

    // Blocks until the calling thread owns the lock; there is no time-out.
    void lock();
    void unlock();
    // Takes the lock only when it is free and no thread waits for it; never
    // blocks, so it may be called with another terminal's lock held. False
    // also when the calling thread holds it already.
    bool tryLock();

    // Runs `body` with the lock held and returns its result; the lock is
    // released however `body` leaves.
    template <typename Body>
    decltype(auto) withLock(Body&& body) {
        lock();
        struct Release {
            TerminalLock& lock;
            ~Release() { lock.unlock(); }
        } release{*this};
        return std::forward<Body>(body)();
    }

    // Stops the process unless the calling thread owns the lock.
    void preconditionLocked(const char* file = __builtin_FILE(),
                            unsigned line = __builtin_LINE()) const;

    bool isHeldByCurrentThread() const;

  private:
    friend struct TerminalLockTestPeer;

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    // Compared only for equality, so wrapping at 2^64 changes nothing.
    std::uint64_t nextTicket_ = 0;
    std::uint64_t nowServing_ = 0;
    std::int64_t waiters_ = 0;
    std::thread::id owner_;  // default-constructed: free
    std::optional<ProfilingInterval> holdInterval_;
};

}  // namespace tervix
