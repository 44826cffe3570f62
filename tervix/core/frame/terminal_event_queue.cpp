/*
 * Collects posted events in a bit set and hands them to one configured callback, either straight
 * from post or from a job on the main executor. Both callbacks are copied out under the state lock
 * and called after its release, so they may post again. configure has to come before the first
 * delivery, since a drain that finds no callback drops its events.
 */
#include "tervix/core/frame/terminal_event_queue.h"

#include <cstdio>
#include <cstdlib>

namespace tervix {

std::optional<TerminalEvent> terminalEventFromRaw(int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<TerminalEvent>(raw);
}

TerminalEventQueue::TerminalEventQueue(std::shared_ptr<MainExecutor> executor)
    : executor_(std::move(executor)), state_(std::make_shared<SharedState>()) {}

void TerminalEventQueue::configure(OnDrain onDrain, CanDeliverInline canDeliverInline) {
    const bool again = state_->withLock([&](State& s) {
        if (s.configured) return true;
        s.configured = true;
        s.onDrain = std::move(onDrain);
        s.canDeliverInline = std::move(canDeliverInline);
        return false;
    });
    if (again) {
        std::fputs("TerminalEventQueue configured twice\n", stderr);
        std::abort();
    }
}

void TerminalEventQueue::post(TerminalEvent event) {
    const auto canDeliverInline =
        state_->withLock([](const State& s) { return s.canDeliverInline; });
    // A bell has raw value 2 and so bit 4; together with a pending bufferActivated the set is 5.
    const std::uint32_t bit = std::uint32_t{1} << static_cast<unsigned>(event);
    const bool inlineDelivery =
        executor_->isMainThread() && canDeliverInline && canDeliverInline();
    if (inlineDelivery) {
        // Events already pending go out with this one. A job scheduled earlier still runs, but
        // finds an empty set unless more was posted in between.
        const std::uint32_t taken = state_->withLock([](State& s) {
            ++s.posts;
            const std::uint32_t pending = s.pending;
            s.pending = 0;
            s.drainScheduled = false;
            ++s.drains;
            return pending;
        });
        deliver(*state_, taken | bit);
        return;
    }
    const bool schedule = state_->withLock([bit](State& s) {
        ++s.posts;
        s.pending |= bit;
        // One job is enough, as it takes whatever is pending by the time it runs.
        if (s.drainScheduled) return false;
        s.drainScheduled = true;
        return true;
    });
    if (!schedule) return;
    // The job holds a weak reference, so it does nothing once the queue is gone.
    executor_->post([weak = std::weak_ptr<SharedState>(state_)] {
        const auto state = weak.lock();
        if (!state) return;
        const std::uint32_t taken = state->withLock([](State& s) {
            const std::uint32_t pending = s.pending;
            s.pending = 0;
            s.drainScheduled = false;
            ++s.drains;
            return pending;
        });
        deliver(*state, taken);
    });
}

void TerminalEventQueue::deliver(SharedState& state, std::uint32_t events) {
    if (events == 0) return;
    const auto onDrain = state.withLock([](const State& s) { return s.onDrain; });
    if (!onDrain) return;
    for (int raw = 0; raw <= 3; ++raw) {
        if (events & (std::uint32_t{1} << raw)) onDrain(static_cast<TerminalEvent>(raw));
    }
}

int TerminalEventQueue::posts() const {
    return state_->withLock([](const State& s) { return s.posts; });
}

int TerminalEventQueue::drains() const {
    return state_->withLock([](const State& s) { return s.drains; });
}

}  // namespace tervix
