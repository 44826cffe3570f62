/*
 * Timed waits ask their condition under the clock's mutex, and FrameSemaphore takes its unit
 * inside that condition, so locks nest clock first, then semaphore.
 */
#include "tervix/core/frame/frame_clock.h"

namespace tervix {

bool SteadyFrameClock::waitUntil(TimePoint deadline, const std::function<bool()>& ready) {
    std::unique_lock lock(mutex_);
    return condition_.wait_until(lock, deadline, ready);
}

// Passing through the mutex keeps the notification from landing between a waiter's failed check
// and its sleep, where it would be lost.
void SteadyFrameClock::wake() {
    { std::lock_guard lock(mutex_); }
    condition_.notify_all();
}

ManualFrameClock::TimePoint ManualFrameClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualFrameClock::waitUntil(TimePoint deadline, const std::function<bool()>& ready) {
    std::unique_lock lock(mutex_);
    ++waiters_;
    condition_.notify_all();
    bool result = false;
    for (;;) {
        // Asked before the deadline, so a condition already true wins even when time has run out.
        if (ready()) {
            result = true;
            break;
        }
        if (now_ >= deadline) break;
        condition_.wait(lock);
    }
    --waiters_;
    return result;
}

void ManualFrameClock::wake() {
    { std::lock_guard lock(mutex_); }
    condition_.notify_all();
}

void ManualFrameClock::advance(Clock::duration by) {
    {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    condition_.notify_all();
}

int ManualFrameClock::waiters() const {
    std::lock_guard lock(mutex_);
    return waiters_;
}

bool FrameSemaphore::waitUntil(FrameClock::TimePoint deadline) {
    return clock_.waitUntil(deadline, [this] {
        std::lock_guard lock(mutex_);
        if (count_ == 0) return false;
        --count_;
        return true;
    });
}

void FrameSemaphore::signal() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    // The semaphore's mutex is released by now; holding it here would reverse the lock order and
    // could deadlock.
    clock_.wake();
}

}  // namespace tervix
