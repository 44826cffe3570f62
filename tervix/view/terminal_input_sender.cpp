/*
 * Runs a view's closures for each send and queues byte blocks for a sink on the main thread. A
 * send copies the closures under the lock and calls registerInput first; on the main thread it
 * then notifies and delivers directly, elsewhere it posts the notification and calls deliver
 * itself. In the queue, drainScheduled allows one drain at a time, which keeps blocks in order.
 */
#include "tervix/view/terminal_input_sender.h"

namespace tervix {

TerminalInputDelivery::TerminalInputDelivery(std::shared_ptr<MainExecutor> executor, Sink sink)
    : executor_(std::move(executor)), sink_(std::move(sink)) {}

void TerminalInputDelivery::enqueue(std::vector<std::uint8_t> bytes) {
    const bool startDrain = state_.withLock([&](State& state) {
        state.pending.push_back(std::move(bytes));
        if (state.drainScheduled) return false;
        state.drainScheduled = true;
        return true;
    });
    // A drain already posted or running takes these bytes, so a sink that enqueues during a
    // delivery returns here instead of recursing.
    if (!startDrain) return;
    if (executor_->isMainThread()) {
        drain();
    } else {
        executor_->post([weak = weak_from_this()] {
            if (const auto alive = weak.lock()) alive->drain();
        });
    }
}

void TerminalInputDelivery::drain() {
    for (;;) {
        batch_.clear();
        const bool empty = state_.withLock([&](State& state) {
            if (state.pending.empty()) {
                // Cleared in the same lock hold that found the list empty: a block queued earlier
                // is taken by this drain, a later one starts its own.
                state.drainScheduled = false;
                return true;
            }
            // Swapped, so both lists keep their capacity.
            state.pending.swap(batch_);
            return false;
        });
        if (empty) return;
        for (auto& bytes : batch_) sink_(bytes);
    }
}

TerminalInputSender::TerminalInputSender(std::shared_ptr<MainExecutor> executor)
    : executor_(std::move(executor)) {}

void TerminalInputSender::send(std::span<const std::uint8_t> data) {
    const std::vector<std::uint8_t> bytes(data.begin(), data.end());
    const State closures = state_.withLock([](const State& state) { return state; });
    if (closures.registerInput) closures.registerInput(bytes);
    if (executor_->isMainThread()) {
        if (closures.notifyUI) closures.notifyUI();
        if (closures.deliverOnMain) closures.deliverOnMain(bytes);
        return;
    }
    if (closures.notifyUI) executor_->post(closures.notifyUI);
    if (closures.deliver) closures.deliver(bytes);
}

void TerminalInputSender::configure(Bytes registerInput, Notify notifyUI, Bytes deliver,
                                    Bytes deliverOnMain) {
    State old = state_.withLock([&](State& state) {
        State previous = std::move(state);
        state = State{std::move(registerInput), std::move(notifyUI), std::move(deliver),
                      std::move(deliverOnMain)};
        return previous;
    });
}

void TerminalInputSender::replaceDelivery(Bytes handler) {
    State old = state_.withLock([&](State& state) {
        // The two nulls stand for registerInput and notifyUI, which stay configured; the old
        // delivery closures are destroyed outside the lock.
        State previous{nullptr, nullptr, std::move(state.deliver), std::move(state.deliverOnMain)};
        state.deliver = handler;
        state.deliverOnMain = handler;
        return previous;
    });
}

}  // namespace tervix
