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
    const std::uint64_t id = registry_->withLock([&](State& state) {
        const std::uint64_t taken = state.nextID++;
        state.registrations.push_back({taken, std::move(shared)});
        return taken;
    });
    return TerminalOscObservation(
        [registry = std::weak_ptr<Registry>(registry_), id] { cancel(registry, id); });
}

void TerminalOscEventDispatcher::cancel(const std::weak_ptr<Registry>& registry, std::uint64_t id) {
    const auto strong = registry.lock();
    if (!strong) return;
    // The observer closure is released outside the lock: its captures may
    // do anything when they go.
    std::vector<Registration> removed;
    strong->withLock([&](State& state) {
        auto& list = state.registrations;
        const auto from = std::stable_partition(list.begin(), list.end(),
                                                [id](const Registration& r) { return r.id != id; });
        removed.assign(std::make_move_iterator(from), std::make_move_iterator(list.end()));
        list.erase(from, list.end());
    });
}

void TerminalOscEventDispatcher::publish(std::int64_t code, std::span<const std::uint8_t> payload,
                                         Position cursor) {
    std::vector<Registration> targets =
        registry_->withLock([](const State& state) { return state.registrations; });
    if (targets.empty()) return;
    deliveryQueue_.post([registry = registry_, targets = std::move(targets),
                         event = TerminalOscEvent{code, {payload.begin(), payload.end()}, cursor}] {
        for (const Registration& target : targets) {
            // One cancelled after the event was published hears nothing more.
            const bool present = registry->withLock([&](const State& state) {
                return std::any_of(state.registrations.begin(), state.registrations.end(),
                                   [&](const Registration& r) { return r.id == target.id; });
            });
            if (present) (*target.observer)(event);
        }
    });
}

}  // namespace tervix
