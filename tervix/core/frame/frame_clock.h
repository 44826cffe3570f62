// The clock the frame pipeline waits on. Its waits can be woken by the
// waiter's counterpart (wake), and, on the manual clock tests drive, by
// advancing the time, so a timeout can be shown without waiting for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tervix {

class FrameClock {
  public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    virtual ~FrameClock() = default;
    virtual TimePoint now() const = 0;
    // Blocks until ready() (asked under the clock's lock) gives true, then
    // true; false once the deadline has passed first.
    virtual bool waitUntil(TimePoint deadline, const std::function<bool()>& ready) = 0;
    // Has waiters ask ready() again; call after changing what it reads.
    virtual void wake() = 0;
};

class SteadyFrameClock final : public FrameClock {
  public:
    TimePoint now() const override { return Clock::now(); }
    bool waitUntil(TimePoint deadline, const std::function<bool()>& ready) override;
    void wake() override;

  private:
    std::mutex mutex_;
    std::condition_variable condition_;
};

// Time moves only when advance() is called.
class ManualFrameClock final : public FrameClock {
  public:
    TimePoint now() const override;
    bool waitUntil(TimePoint deadline, const std::function<bool()>& ready) override;
    void wake() override;
    void advance(Clock::duration by);
    // How many threads are blocked in waitUntil.
    int waiters() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    TimePoint now_{};
    int waiters_ = 0;
};

// A counting semaphore whose timed wait runs on a FrameClock.
class FrameSemaphore {
  public:
    FrameSemaphore(FrameClock& clock, int initial) : clock_(clock), count_(initial) {}
    // False when the deadline passed without a unit.
    bool waitUntil(FrameClock::TimePoint deadline);
    void signal();

  private:
    FrameClock& clock_;
    std::mutex mutex_;
    int count_;
};

}  // namespace tervix
