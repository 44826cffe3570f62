// Ends a synchronized update (DEC mode 2026) that its program never ends:
// one timer per view on a timer queue. The owner reports each update's
// state after a feed, without the terminal lock; a timeout that fires takes
// the terminal lock and ends the update only if it is still the one armed.
//
// Lock order: the watchdog's own lock is never held while the terminal lock
// is taken, and invalidate() must not be called with the terminal lock held
// (it waits for a firing that needs that lock).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "tervix/core/threads/timer_queue.h"

namespace tervix {

class Terminal;

class SynchronizedOutputWatchdog {
  public:
    struct Counters {
        int armed = 0;
        int rearmed = 0;
        int cancelled = 0;
        int fired = 0;
        friend bool operator==(const Counters&, const Counters&) = default;
    };

    explicit SynchronizedOutputWatchdog(
        std::shared_ptr<TimerQueue> queue = IOTimerQueue::shared());
    ~SynchronizedOutputWatchdog();
    SynchronizedOutputWatchdog(const SynchronizedOutputWatchdog&) = delete;
    SynchronizedOutputWatchdog& operator=(const SynchronizedOutputWatchdog&) = delete;

    // Any thread. The terminal must outlive its attachment (until another
    // terminal is attached or invalidate() returns).
    void attach(Terminal& terminal);
    // A newer generation re-arms; the same or an older one leaves the
    // running deadline alone.
    void update(bool active, std::uint64_t generation, double timeoutSeconds);
    // Final; waits until no firing runs.
    void invalidate();
    Counters counters() const;

  private:
    struct Target;
    std::shared_ptr<Target> target_;
};

}  // namespace tervix
