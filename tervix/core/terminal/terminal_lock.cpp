#include "tervix/core/terminal/terminal_lock.h"

namespace tervix {

namespace {

// Misuse of the lock is a programming error; stop at once, with no message,
// while the faulty call is still on the stack.
[[noreturn]] void stop() {
    __builtin_trap();
}

constexpr const char* kOwnerFormat = "owner=%{public}@";

}  // namespace

void TerminalLock::lock() {
    const std::thread::id self = std::this_thread::get_id();
    // Classifying the thread may look at thread-locals; do it before the mutex.
    const bool profiling = Profiling::enabled();
    const ProfilingOwner kind = profiling ? currentProfilingOwner() : ProfilingOwner::other;

    std::unique_lock guard(mutex_);
    if (owner_ == self) stop();
    const std::uint64_t ticket = nextTicket_++;
    if (ticket != nowServing_) {
        const ProfilingInterval wait =
            ProfilingInterval::begin(ProfilingEvent::lockWait, kind, kOwnerFormat, name(kind));
        if (__builtin_add_overflow(waiters_, 1, &waiters_)) stop();
        // Every release wakes all sleepers; only the next ticket goes on.
        condition_.wait(guard, [&] { return nowServing_ == ticket; });
        if (__builtin_sub_overflow(waiters_, 1, &waiters_)) stop();
        wait.end();
    }
    owner_ = self;
    if (profiling) {
        holdInterval_ =
            ProfilingInterval::begin(ProfilingEvent::lockHold, kind, kOwnerFormat, name(kind));
    }
}

void TerminalLock::unlock() {
    const std::thread::id self = std::this_thread::get_id();
    std::optional<ProfilingInterval> hold;
    {
        std::lock_guard guard(mutex_);
        if (owner_ != self) stop();  // also when free: no thread has the empty id
        owner_ = std::thread::id();
        hold = std::exchange(holdInterval_, std::nullopt);
        const std::int64_t waiting = waiters_;
        ++nowServing_;
        if (waiting > 0) condition_.notify_all();
    }
    // Recording a sample takes the statistics lock; never under our mutex.
    if (hold) hold->end();
}

bool TerminalLock::tryLock() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard guard(mutex_);
    if (owner_ == self) return false;
    // Free exactly when the next ticket would be served at once.
    if (nextTicket_ != nowServing_) return false;
    ++nextTicket_;
    owner_ = self;
    return true;
}

void TerminalLock::preconditionLocked([[maybe_unused]] const char* file,
                                      [[maybe_unused]] unsigned line) const {
    if (!isHeldByCurrentThread()) stop();
}

bool TerminalLock::isHeldByCurrentThread() const {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard guard(mutex_);
    return owner_ == self;
}

}  // namespace tervix
