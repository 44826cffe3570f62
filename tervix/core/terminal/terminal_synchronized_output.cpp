// DEC mode 2026: the host keeps showing the screen as it was until the
// program ends the update, then redraws it whole. A watchdog ends an update
// its program never ends, timed from the update's first begin: a program
// repeating the begin cannot hold the view frozen.
#include <chrono>

#include "tervix/core/terminal/terminal.h"

namespace tervix {

// Holds a synchronized update open and makes sure it ends. Begin and end flip the active flag,
// tell the delegate of a change and mark the watchdog dirty; outside a parse the timer is brought
// into line at once, otherwise the dirty flag keeps that for a later call. A timer callback
// carries the generation of the update it was armed for, so a late one cannot end a newer update.
// This block is shared with the callbacks, and its mutex guards the flag, count, timer and
// generation.
struct Terminal::BaseSynchronizedOutputWatchdog {
    std::mutex mutex;
    std::condition_variable idle;
    bool closed = false;
    int callsInFlight = 0;
    std::optional<TimerQueue::TimerId> timer;
    std::uint64_t armedGeneration = 0;
};

// Replace the queue only while no timer is armed: a stored timer id is cancelled through whichever
// queue is current.
void Terminal::setTimerQueue(std::shared_ptr<TimerQueue> queue) {
    timerQueue_ = std::move(queue);
}

void Terminal::beginSynchronizedOutput() {
    const bool wasActive = synchronizedOutputActive_;
    synchronizedOutputActive_ = true;
    ++synchronizedOutputGeneration_;  // unsigned: wraps
    // Begins numbered 5 and 6 within one update leave 5 here, so the deadline stands. An end
    // followed by begin 7 stores 7, which rearms the timer even if both came in one parse.
    if (!wasActive) synchronizedOutputUpdateGeneration_ = synchronizedOutputGeneration_;
    synchronizedOutputWatchdogDirty_ = true;
    if (!wasActive) {
        if (auto d = delegate()) d->synchronizedOutputChanged(*this, true);
    }
    if (parseDepth_ == 0) applyPendingSynchronizedOutputWatchdog();
}

void Terminal::endSynchronizedOutput() {
    if (!synchronizedOutputActive_) return;
    synchronizedOutputActive_ = false;
    synchronizedOutputWatchdogDirty_ = true;
    // Marking the first and last rows makes the redraw span the screen. It comes before the
    // delegate call, so a host that draws at once finds it marked.
    updateRange(0);
    updateRange(rows_ - 1);
    if (auto d = delegate()) d->synchronizedOutputChanged(*this, false);
    if (parseDepth_ == 0) applyPendingSynchronizedOutputWatchdog();
}

void Terminal::expireSynchronizedOutput() {
    endSynchronizedOutput();
}

void Terminal::applyPendingSynchronizedOutputWatchdog() {
    if (!synchronizedOutputWatchdogDirty_) return;
    synchronizedOutputWatchdogDirty_ = false;
    applySynchronizedOutputWatchdog(synchronizedOutputActive_,
                                    synchronizedOutputUpdateGeneration_);
}

void Terminal::synchronizedOutputWatchdogFired(std::uint64_t generation) {
    terminalLock.preconditionLocked();
    if (!synchronizedOutputActive_ || generation != synchronizedOutputUpdateGeneration_) return;
    ++synchronizedOutputWatchdogCounters_.fired;
    if (baseWatchdog_) {
        // Released before the update is ended, because that can reach
        // applySynchronizedOutputWatchdog, which takes this mutex again. With the timer already
        // cleared, that call does not count a cancellation.
        std::lock_guard lock(baseWatchdog_->mutex);
        baseWatchdog_->timer.reset();
    }
    endSynchronizedOutput();
}

void Terminal::applySynchronizedOutputWatchdog(bool active, std::uint64_t generation) {
    if (!baseWatchdog_) baseWatchdog_ = std::make_shared<BaseSynchronizedOutputWatchdog>();
    const auto state = baseWatchdog_;
    TimerQueue& queue = *timerQueue_;
    std::lock_guard lock(state->mutex);
    if (!active) {
        if (state->timer) {
            queue.cancel(*state->timer);
            state->timer.reset();
            ++synchronizedOutputWatchdogCounters_.cancelled;
        }
        return;
    }
    if (state->timer) {
        // The same update keeps its first deadline.
        if (state->armedGeneration == generation) return;
        queue.cancel(*state->timer);
        ++synchronizedOutputWatchdogCounters_.rearmed;
    } else {
        ++synchronizedOutputWatchdogCounters_.armed;
    }
    state->armedGeneration = generation;
    const auto deadline =
        queue.now() + std::chrono::duration_cast<TimerQueue::Clock::duration>(
                          std::chrono::duration<double>(synchronizedOutputTimeoutSeconds));
    state->timer = queue.schedule(deadline, [this, state, generation] {
        {
            // Checking and counting under one lock means a callback either sees the close and
            // leaves, or is counted and waited for.
            std::lock_guard inner(state->mutex);
            if (state->closed) return;
            ++state->callsInFlight;
        }
        // Taken with the state mutex released: synchronizedOutputWatchdogFired takes them in the
        // opposite order, and holding both here could deadlock.
        terminalLock.lock();
        synchronizedOutputWatchdogFired(generation);
        terminalLock.unlock();
        {
            std::lock_guard inner(state->mutex);
            --state->callsInFlight;
        }
        state->idle.notify_all();
    });
}

void Terminal::closeSynchronizedOutputWatchdog() {
    if (!baseWatchdog_) return;
    std::unique_lock lock(baseWatchdog_->mutex);
    baseWatchdog_->closed = true;
    if (baseWatchdog_->timer) timerQueue_->cancel(*baseWatchdog_->timer);
    // The wait releases the mutex so callbacks can count themselves out. Call this without the
    // terminal lock, which a counted callback may still need.
    baseWatchdog_->idle.wait(lock, [&] { return baseWatchdog_->callsInFlight == 0; });
}

}  // namespace tervix
