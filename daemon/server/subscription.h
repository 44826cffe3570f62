// Event subscriptions of one connection: the client names a subscription,
// gets a snapshot of the model, and from then on every event after that
// snapshot that passes its filter, as "events.event" messages:
//   {"event":{"instance":"…","protocol":2,"sequence":42,…},"subscription":"app","type":"events.event"}
// A subscription that falls too far behind gets one "events.gap" and
// forwards nothing more until the client resynchronises:
//   {"after_sequence":41,"instance":"…","missed":900,"subscription":"app","type":"events.gap"}
//
// Each subscription has a forwarder task that takes envelopes from the
// dispatcher's broadcast and queues them, as deliveries, on its connection's
// delivery queue. The connection writes a delivery only while the
// subscription that made it is still installed with the same generation, so
// nothing of a removed or replaced subscription reaches the client.
//
// The subscription table, its generation counter and the forwarders all
// belong to one connection and run on its strand; a Subscription must be
// dropped there, since dropping it cancels its forwarder.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "events/dispatcher.h"
#include "events/envelope.h"
#include "events/filter.h"
#include "support/bounded_queue.h"
#include "support/broadcast.h"
#include "support/json/value.h"

namespace server {

inline constexpr std::size_t kMaxSubscriptions = 64;
inline constexpr std::size_t kMaxSubscriptionId = 128;  // bytes
inline constexpr std::size_t kDeliveryCapacity = 128;

inline constexpr std::string_view kSubscriptionIdLength = "subscription id must be 1..128 bytes";
inline constexpr std::string_view kSubscriptionExists = "subscription already exists";
inline constexpr std::string_view kSubscriptionLimit = "subscription limit is 64";
inline constexpr std::string_view kUnknownSubscription = "unknown subscription";

// One message a forwarder queued for its connection.
struct Delivery {
    std::string subscription;
    json::Value message;
    std::uint64_t generation = 0;
};

using DeliverySender = support::BoundedSender<Delivery>;

// The running forwarder of a subscription; dropping the handle stops it.
class Forwarder {
  public:
    Forwarder() = default;
    explicit Forwarder(std::shared_ptr<asio::cancellation_signal> stop) : stop_(std::move(stop)) {}
    Forwarder(Forwarder&&) noexcept = default;
    Forwarder& operator=(Forwarder&& other) noexcept;
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;
    ~Forwarder() { stop(); }

    void stop();

  private:
    // Shared with the task's completion, so the signal outlives every use
    // the task makes of its slot.
    std::shared_ptr<asio::cancellation_signal> stop_;
};

struct Subscription {
    events::Filter filter;
    Forwarder forwarder;
    std::uint64_t generation = 0;
};

// A connection's subscriptions by id.
using Subscriptions = std::map<std::string, Subscription, std::less<>>;

// The forwarder's body: queues an "events.event" for every envelope that
// passes `filter`, tagged with `generation`; after a loss, one "events.gap"
// whose after_sequence is the last sequence received (`last_sequence`, the
// snapshot's, until one arrives), then ends. Ends silently when the
// connection's queue or the event broadcast closes, or when cancelled.
asio::awaitable<void> subscribe(std::string subscription, events::Filter filter,
                                json::Value instance,
                                support::BroadcastReceiver<events::Envelope> receiver,
                                DeliverySender deliveries, std::uint64_t last_sequence,
                                std::uint64_t generation);

struct Install {
    std::uint64_t id = 0;  // of the request
    std::string subscription;
    events::Filter filter;
    bool resync = false;  // replaces an existing entry; no limit checks
};

// Checks the id and the table, takes a snapshot and the events after it in
// one step, starts the forwarder on `executor` and enters the subscription,
// dropping (and so stopping) one it replaces. Returns the "events.subscribed"
// reply {id, snapshot, subscription, type} or the error reply; on error
// nothing changes.
json::Value install(const asio::any_io_executor& executor, Install request,
                    events::Dispatcher& dispatcher, Subscriptions& subscriptions,
                    const DeliverySender& deliveries, std::uint64_t& counter);

}  // namespace server
