// One timer for the refresh ticks of every view at a rate (main thread
// only). Ticks fall on whole multiples of the interval of the steady clock,
// so views with frames waiting are ticked in the same pass of the event
// loop, and their window is painted and sent to the screen once for all of
// them instead of once for each.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace tervix {

class RefreshClock final : public QObject {
  public:
    using Clock = std::chrono::steady_clock;
    using Tick = std::function<void()>;

    // The clock of `intervalMs`, made on first use and owned by the
    // application.
    static RefreshClock& forInterval(int intervalMs);
    // The clock of `intervalMs` if one was made and still is.
    static RefreshClock* existing(int intervalMs);

    // `member` ticks at the first multiple of the interval at or after
    // `earliest`, and at every one after it until it leaves. Joining again
    // moves its next tick.
    void join(const void* member, Clock::time_point earliest, Tick tick);
    void leave(const void* member);
    bool has(const void* member) const;

    Clock::duration interval() const { return interval_; }

  private:
    explicit RefreshClock(int intervalMs, QObject* parent);
    Clock::time_point boundaryAtOrAfter(Clock::time_point t) const;
    void fire();
    void rearm();

    struct Member {
        const void* key;
        Clock::time_point due;
        Tick tick;
    };
    std::vector<Member> members_;
    std::vector<const void*> firing_;
    Clock::duration interval_;
    QTimer timer_;
};

}  // namespace tervix
