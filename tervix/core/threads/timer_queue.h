// Timers that run work at a deadline on a queue's own thread. The terminal's
// timed activities (the synchronized-output watchdog) use one; tests put a
// queue with a hand-driven clock in its place.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace tervix {

class TimerQueue {
  public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using TimerId = std::uint64_t;
    using Work = std::function<void()>;

    virtual ~TimerQueue() = default;
    virtual TimePoint now() const = 0;
    // Runs the work once, at or after the deadline, never inline.
    virtual TimerId schedule(TimePoint deadline, Work work) = 0;
    // The work will not start after this returns. It does not wait for work
    // already running, so it may be called under locks that work takes.
    virtual void cancel(TimerId id) = 0;
};

// The process-wide serial timer queue, thread "tervix-io-timers", started
// with the first timer.
class IOTimerQueue final : public TimerQueue {
  public:
    static const std::shared_ptr<TimerQueue>& shared();

    IOTimerQueue() = default;
    ~IOTimerQueue() override;
    IOTimerQueue(const IOTimerQueue&) = delete;
    IOTimerQueue& operator=(const IOTimerQueue&) = delete;

    TimePoint now() const override { return Clock::now(); }
    TimerId schedule(TimePoint deadline, Work work) override;
    void cancel(TimerId id) override;

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    // By deadline, then by id, so timers of one deadline run in order.
    std::map<std::pair<TimePoint, TimerId>, Work> pending_;
    std::map<TimerId, TimePoint> deadlines_;
    TimerId nextId_ = 1;
    bool stopping_ = false;
    std::thread worker_;  // started by the first schedule
};

}  // namespace tervix
