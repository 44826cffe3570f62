/*
 * Runs the periodic ticks of many members from one single-shot timer, set to the earliest due time
 * among them. join() and fire() both end by setting the timer again, and fire() moves the due
 * times on before it runs the callbacks. The clocks live in a shared map by interval, whose
 * guarded pointers turn null when a clock is deleted.
 */
#include "tervix/view/driver/refresh_clock.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <map>

namespace tervix {

namespace {
std::map<int, QPointer<RefreshClock>>& clocks() {
    static std::map<int, QPointer<RefreshClock>> made;
    return made;
}
}  // namespace

RefreshClock& RefreshClock::forInterval(int intervalMs) {
    // operator[] adds a null entry on first use, so the check below covers both a new interval and
    // a deleted clock.
    QPointer<RefreshClock>& clock = clocks()[intervalMs];
    if (!clock) clock = new RefreshClock(intervalMs, QCoreApplication::instance());
    return *clock;
}

RefreshClock* RefreshClock::existing(int intervalMs) {
    // find() keeps a mere query from adding an entry to the map.
    auto found = clocks().find(intervalMs);
    return found == clocks().end() ? nullptr : found->second.data();
}

RefreshClock::RefreshClock(int intervalMs, QObject* parent)
    : QObject(parent), interval_(std::chrono::milliseconds(std::max(1, intervalMs))) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { fire(); });
}

RefreshClock::Clock::time_point RefreshClock::boundaryAtOrAfter(Clock::time_point t) const {
    const auto since = t.time_since_epoch();
    // Rounds up by integer division: with a 16 ms interval, 33 ms gives 3 intervals, or 48 ms,
    // while exactly 32 ms stays at 32. The interval must not be 0, which the constructor ensures.
    const auto whole = (since + interval_ - Clock::duration(1)) / interval_;
    return Clock::time_point(whole * interval_);
}

void RefreshClock::join(const void* member, Clock::time_point earliest, Tick tick) {
    const Clock::time_point due = boundaryAtOrAfter(earliest);
    auto found = std::find_if(members_.begin(), members_.end(),
                              [&](const Member& m) { return m.key == member; });
    if (found != members_.end()) {
        found->due = due;
        found->tick = std::move(tick);
    } else {
        members_.push_back({member, due, std::move(tick)});
    }
    rearm();
}

void RefreshClock::leave(const void* member) {
    std::erase_if(members_, [&](const Member& m) { return m.key == member; });
    // With members left the timer stays as set; if it wakes with nothing due, fire() just sets it
    // again.
    if (members_.empty()) timer_.stop();
}

bool RefreshClock::has(const void* member) const {
    return std::any_of(members_.begin(), members_.end(),
                       [&](const Member& m) { return m.key == member; });
}

void RefreshClock::fire() {
    // A timer may wake a little early: a tick due within a millisecond
    // counts as due.
    const Clock::time_point now = Clock::now();
    firing_.clear();
    for (Member& m : members_) {
        if (m.due > now + std::chrono::milliseconds(1)) continue;
        // With a 16 ms interval, a tick due at 48 and fired at 47.5 is next due at 64. Fired late
        // at 70 it is next due at 80, so missed ticks are dropped, not made up.
        firing_.push_back(m.key);
        // The next multiple after this one, or after now when it is late.
        m.due = boundaryAtOrAfter(std::max(m.due, now) + Clock::duration(1));
    }
    // A tick may leave, join or destroy any member: each is looked up again.
    for (const void* key : firing_) {
        auto it = std::find_if(members_.begin(), members_.end(),
                               [&](const Member& m) { return m.key == key; });
        // A member that left during an earlier tick of this pass is skipped.
        if (it == members_.end()) continue;
        // A copy: the tick may leave, which destroys the stored one.
        if (Tick tick = it->tick) tick();
    }
    rearm();
}

void RefreshClock::rearm() {
    if (members_.empty()) {
        timer_.stop();
        return;
    }
    Clock::time_point next = members_.front().due;
    for (const Member& m : members_)
        next = std::min(next, m.due);
    // Rounding up keeps the timer from being set short of the due time: 2.3 ms becomes 3. A due
    // time already past gives a negative wait, raised to 0 below.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
    timer_.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
}

}  // namespace tervix
