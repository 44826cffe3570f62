/*
 * Holds at most one deadline for the attached terminal's synchronized update and, once it passes,
 * has the terminal end that update. The state lives in a shared Target; the queued callback has
 * only a weak reference, so a wake-up after the Target is gone does nothing. update() arms,
 * re-arms or disarms under the Target's mutex, while fire() decides under that mutex, releases it
 * and then calls the terminal. The in-flight count lets invalidate() wait out a firing that has
 * already left the mutex.
 */
#include "tervix/core/terminal/synchronized_output_watchdog.h"

#include <chrono>

#include "tervix/core/terminal/terminal.h"

namespace tervix {

struct SynchronizedOutputWatchdog::Target : std::enable_shared_from_this<Target> {
    std::shared_ptr<TimerQueue> queue;
    mutable std::mutex mutex;
    std::condition_variable condition;
    Terminal* terminal = nullptr;
    std::optional<std::uint64_t> armedGeneration;
    std::optional<TimerQueue::TimePoint> armedDeadline;
    std::optional<TimerQueue::TimerId> timer;
    bool invalidated = false;
    int callsInFlight = 0;
    Counters counters;

    // Under mutex.
    void disarm() {
        armedGeneration.reset();
        armedDeadline.reset();
        if (timer) queue->cancel(*timer);
        timer.reset();
    }

    // Call under mutex. A strong reference in the callback would form a cycle, since the Target
    // owns the queue that stores it.
    void armAt(TimerQueue::TimePoint deadline) {
        if (timer) queue->cancel(*timer);
        std::weak_ptr<Target> weak = weak_from_this();
        timer = queue->schedule(deadline, [weak] {
            if (auto self = weak.lock()) self->fire();
        });
    }

    void fire() {
        std::uint64_t generation = 0;
        Terminal* firing = nullptr;
        {
            std::lock_guard lock(mutex);
            if (invalidated || !terminal || !armedGeneration || !armedDeadline) return;
            // An early or stale wake-up.
            if (queue->now() < *armedDeadline) return;
            generation = *armedGeneration;
            armedGeneration.reset();
            armedDeadline.reset();
            timer.reset();
            // Counted in the same critical section that checks invalidated, so invalidate() either
            // prevents this firing or sees it and waits.
            ++callsInFlight;
            ++counters.fired;
            firing = terminal;
        }
        firing->terminalLock.lock();
        firing->synchronizedOutputWatchdogFired(generation);
        firing->terminalLock.unlock();
        {
            std::lock_guard lock(mutex);
            --callsInFlight;
        }
        condition.notify_all();
    }
};

SynchronizedOutputWatchdog::SynchronizedOutputWatchdog(std::shared_ptr<TimerQueue> queue)
    : target_(std::make_shared<Target>()) {
    target_->queue = std::move(queue);
}

SynchronizedOutputWatchdog::~SynchronizedOutputWatchdog() {
    invalidate();
}

void SynchronizedOutputWatchdog::attach(Terminal& terminal) {
    std::lock_guard lock(target_->mutex);
    if (target_->invalidated || target_->terminal == &terminal) return;
    if (target_->armedGeneration) ++target_->counters.cancelled;
    target_->terminal = &terminal;
    target_->disarm();
}

void SynchronizedOutputWatchdog::update(bool active, std::uint64_t generation,
                                        double timeoutSeconds) {
    Target& t = *target_;
    std::lock_guard lock(t.mutex);
    if (t.invalidated || !t.terminal) return;
    if (active) {
        if (!t.armedGeneration) {
            ++t.counters.armed;
        } else {
            // The signed difference survives wraparound: 0 after the largest 64-bit value gives 1
            // and counts as newer, while 5 against an armed 7 gives -2 and is ignored.
            const auto difference = static_cast<std::int64_t>(generation - *t.armedGeneration);
            if (difference <= 0) return;
            ++t.counters.rearmed;
        }
        const auto deadline =
            t.queue->now() + std::chrono::duration_cast<TimerQueue::Clock::duration>(
                                 std::chrono::duration<double>(timeoutSeconds));
        t.armedGeneration = generation;
        t.armedDeadline = deadline;
        t.armAt(deadline);
        return;
    }
    // An end reported for another generation leaves the timer running: with 7 armed, an end for 6
    // changes nothing.
    if (t.armedGeneration && *t.armedGeneration == generation) {
        t.disarm();
        ++t.counters.cancelled;
    }
}

void SynchronizedOutputWatchdog::invalidate() {
    Target& t = *target_;
    std::unique_lock lock(t.mutex);
    if (t.invalidated) return;
    // Set before the wait, which releases the mutex, so no new firing can start meanwhile.
    t.invalidated = true;
    t.terminal = nullptr;
    t.disarm();
    t.condition.wait(lock, [&] { return t.callsInFlight == 0; });
}

SynchronizedOutputWatchdog::Counters SynchronizedOutputWatchdog::counters() const {
    std::lock_guard lock(target_->mutex);
    return target_->counters;
}

}  // namespace tervix
