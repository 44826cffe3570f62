/*
 * Keeps observers in a mutex-guarded list and calls them for published events from a serial queue.
 * Registering yields a handle that removes the entry again. Publishing copies the list and posts a
 * task, which checks under the lock that an observer is still listed before calling it. Around
 * that call the task records the observer's id and its own thread, which is what a cancellation
 * waits on. Queued tasks share ownership of the registry, while handles hold it weakly.
 */
#include "tervix/core/commands/terminal_osc_event_dispatcher.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tervix {

TerminalOscEventDispatcher::TerminalOscEventDispatcher()
    : registry_(std::make_shared<Registry>()), deliveryQueue_(std::string(kDeliveryQueueLabel)) {}

TerminalOscEventDispatcher::~TerminalOscEventDispatcher() = default;

TerminalOscObservation TerminalOscEventDispatcher::observe(TerminalOscObserver observer) {
    auto shared = std::make_shared<const TerminalOscObserver>(std::move(observer));
    std::uint64_t id = 0;
    {
        std::lock_guard guard(registry_->mutex);
        id = registry_->nextID++;
        registry_->registrations.push_back({id, std::move(shared)});
    }
    return TerminalOscObservation(
        [registry = std::weak_ptr<Registry>(registry_), id] { cancel(registry, id); });
}

void TerminalOscEventDispatcher::cancel(const std::weak_ptr<Registry>& registry, std::uint64_t id) {
    const auto strong = registry.lock();
    if (!strong) return;
    // The observer closure is released outside the lock: its captures may
    // do anything when they go.
    std::vector<Registration> removed;
    {
        std::unique_lock lock(strong->mutex);
        auto& list = strong->registrations;
        // A partition keeps the removed entries intact at the tail, so they can be moved out and
        // destroyed after unlocking; the others stay in registration order.
        const auto from = std::stable_partition(list.begin(), list.end(),
                                                [id](const Registration& r) { return r.id != id; });
        removed.assign(std::make_move_iterator(from), std::make_move_iterator(list.end()));
        list.erase(from, list.end());
        // The entry is already gone, so no new call to it can start, and the wait releases the
        // lock to let a running one finish. An observer cancelling from its own call must skip
        // this, or it would wait for itself.
        if (strong->deliveringThread != std::this_thread::get_id())
            strong->deliveryEnded.wait(lock, [&] { return strong->delivering != id; });
    }
}

void TerminalOscEventDispatcher::publish(std::int64_t code, std::span<const std::uint8_t> payload,
                                         Position cursor) {
    std::vector<Registration> targets;
    {
        std::lock_guard guard(registry_->mutex);
        targets = registry_->registrations;
    }
    if (targets.empty()) return;
    deliveryQueue_.post([registry = registry_, targets = std::move(targets),
                         event = TerminalOscEvent{code, {payload.begin(), payload.end()}, cursor}] {
        for (const Registration& target : targets) {
            // One cancelled after the event was published hears nothing more.
            {
                std::lock_guard guard(registry->mutex);
                const bool present =
                    std::any_of(registry->registrations.begin(), registry->registrations.end(),
                                [&](const Registration& r) { return r.id == target.id; });
                if (!present) continue;
                // Set under the same lock as the check above. With a gap between them, a
                // cancellation could return just before the observer ran.
                registry->delivering = target.id;
                registry->deliveringThread = std::this_thread::get_id();
            }
            (*target.observer)(event);
            {
                std::lock_guard guard(registry->mutex);
                registry->delivering = kNoDelivery;
                registry->deliveringThread = {};
            }
            registry->deliveryEnded.notify_all();
        }
    });
}

}  // namespace tervix
