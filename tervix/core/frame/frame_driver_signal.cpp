/*
 * Gathers event bits from any thread under one lock and turns them into jobs posted to the main
 * executor. Whichever call sets deliveryScheduled posts the job once the lock is released; later
 * publishes only add bits until take() or close() clears the mark. The sink therefore has to call
 * take(), or no further delivery is posted.
 */
#include "tervix/core/frame/frame_driver_signal.h"

#include <cstdio>
#include <cstdlib>

namespace tervix {

FrameDriverSignal::FrameDriverSignal(std::shared_ptr<MainExecutor> executor)
    : executor_(std::move(executor)), state_(std::make_shared<SharedState>()) {}

void FrameDriverSignal::configure(Sink sink) {
    const bool schedule = state_->withLock([&](State& state) {
        if (state.sinkConfigured) {
            std::fputs("FrameDriverSignal configured twice\n", stderr);
            std::abort();
        }
        state.sinkConfigured = true;
        state.sink = std::move(sink);
        // Events can already wait here: publishes of 1 and 16 before this call leave 17 pending,
        // and one delivery carries both.
        if (state.pending == 0 || state.deliveryScheduled) return false;
        state.deliveryScheduled = true;
        return true;
    });
    if (schedule) scheduleDelivery();
}

void FrameDriverSignal::publish(Events events) {
    const bool schedule = state_->withLock([&](State& state) {
        if (state.shutdownRequested) return false;
        state.pending |= events;
        if (state.deliveryScheduled || !state.sink) return false;
        state.deliveryScheduled = true;
        return true;
    });
    if (schedule) scheduleDelivery();
}

void FrameDriverSignal::requestShutdown() {
    const bool schedule = state_->withLock([&](State& state) {
        if (state.shutdownRequested) return false;
        state.shutdownRequested = true;
        // Assigned, not or-ed: pending 3 becomes 8, so frame requests are dropped and the consumer
        // sees the shutdown alone.
        state.pending = shutdown;
        if (state.deliveryScheduled || !state.sink) return false;
        state.deliveryScheduled = true;
        return true;
    });
    if (schedule) scheduleDelivery();
}

FrameDriverSignal::Events FrameDriverSignal::take() {
    return state_->withLock([](State& state) {
        const Events events = state.pending;
        state.pending = 0;
        // Cleared in the same locked step as the bits, so a publish right afterwards schedules a
        // new delivery instead of leaving its event stranded.
        state.deliveryScheduled = false;
        return events;
    });
}

void FrameDriverSignal::close() {
    Sink dropped;
    state_->withLock([&](State& state) {
        state.pending = 0;
        state.deliveryScheduled = false;
        // Swapped out so that the sink's captures are destroyed after the lock is released.
        dropped.swap(state.sink);
    });
}

bool FrameDriverSignal::shutdownRequested() const {
    return state_->withLock([](const State& state) { return state.shutdownRequested; });
}

void FrameDriverSignal::scheduleDelivery() {
    // The job reads the sink when it runs: a sink dropped meanwhile (the
    // driver shut down) makes it do nothing.
    executor_->post([state = state_] {
        // Running a copy lets the sink call take() or close() without deadlock or destroying
        // itself mid-call.
        Sink sink = state->withLock([](const State& s) { return s.sink; });
        if (sink) sink();
    });
}

}  // namespace tervix
