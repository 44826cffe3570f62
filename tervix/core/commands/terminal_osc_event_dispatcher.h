// Delivers every OSC a terminal dispatches to observers that registered for
// them, on one serial queue and never inside the parse.
//
// Lock: the registry sits behind its own leaf lock, held only to copy,
// append, search or remove registrations, never while an observer runs.
// publish is called under the terminal lock and only queues work; observe
// and cancellation may be called from any thread. Cancelling waits for a
// delivery to that observer already under way (unless it cancels itself
// from inside it), so once it returns the observer never runs again and
// whatever it captured may go.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tervix/core/buffer/position.h"
#include "tervix/core/threads/serial_work_queue.h"

namespace tervix {

struct TerminalOscEvent {
    std::int64_t code = 0;
    std::vector<std::uint8_t> payload;  // the data after the code's ";"
    Position cursor;                    // the active buffer's cursor at dispatch

    friend bool operator==(const TerminalOscEvent&, const TerminalOscEvent&) = default;
};

using TerminalOscObserver = std::function<void(const TerminalOscEvent&)>;

// Ends one registration: cancel() does, and so does destroying the object.
// It may outlive its dispatcher; cancelling then does nothing.
class TerminalOscObservation {
  public:
    TerminalOscObservation() = default;
    explicit TerminalOscObservation(std::function<void()> cancellation)
        : cancellation_(std::move(cancellation)) {}
    ~TerminalOscObservation() { cancel(); }
    TerminalOscObservation(TerminalOscObservation&& other) noexcept
        : cancellation_(std::exchange(other.cancellation_, nullptr)) {}
    TerminalOscObservation& operator=(TerminalOscObservation&& other) noexcept {
        if (this != &other) {
            cancel();
            cancellation_ = std::exchange(other.cancellation_, nullptr);
        }
        return *this;
    }
    TerminalOscObservation(const TerminalOscObservation&) = delete;
    TerminalOscObservation& operator=(const TerminalOscObservation&) = delete;

    void cancel() {
        if (auto c = std::exchange(cancellation_, nullptr)) c();
    }

  private:
    std::function<void()> cancellation_;
};

class TerminalOscEventDispatcher {
  public:
    static constexpr std::string_view kDeliveryQueueLabel = "org.nimbrel.Tervix.osc-events";

    TerminalOscEventDispatcher();
    // Events already published are still delivered before this returns.
    ~TerminalOscEventDispatcher();
    TerminalOscEventDispatcher(const TerminalOscEventDispatcher&) = delete;
    TerminalOscEventDispatcher& operator=(const TerminalOscEventDispatcher&) = delete;

    // Observers hear events in dispatch order, one at a time, on the
    // delivery queue. An observer that blocks delays every later event.
    [[nodiscard]] TerminalOscObservation observe(TerminalOscObserver observer);

    // Copies the payload and queues one delivery, only when someone observes.
    void publish(std::int64_t code, std::span<const std::uint8_t> payload, Position cursor);

  private:
    struct Registration {
        std::uint64_t id = 0;
        std::shared_ptr<const TerminalOscObserver> observer;
    };
    static constexpr std::uint64_t kNoDelivery = ~std::uint64_t{0};
    // A leaf lock of its own, with the wait of a cancellation for the
    // delivery under way.
    struct Registry {
        std::mutex mutex;
        std::condition_variable deliveryEnded;
        std::uint64_t nextID = 0;
        std::vector<Registration> registrations;  // in registration order
        std::uint64_t delivering = kNoDelivery;   // whose observer runs now
        std::thread::id deliveringThread;
    };

    static void cancel(const std::weak_ptr<Registry>& registry, std::uint64_t id);

    std::shared_ptr<Registry> registry_;
    SerialWorkQueue deliveryQueue_;
};

}  // namespace tervix
