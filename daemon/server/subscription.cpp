/*
 * Installs event subscriptions and runs the coroutine that feeds each of them. An install checks
 * the request, draws a generation, takes a snapshot together with a receiver, starts the forwarder
 * and then enters the table. The forwarder turns envelopes into deliveries stamped with that
 * generation until it is stopped, falls behind or finds a queue closed. The handle kept in the
 * table and the running task share one cancellation signal, through which removing or replacing an
 * entry ends its task.
 */
#include "daemon/server/subscription.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "daemon/protocol/error_reply.h"
#include "events/snapshot.h"
#include "support/broadcast_async.h"

namespace server {

Forwarder& Forwarder::operator=(Forwarder&& other) noexcept {
    // On a self-move, stop() would cancel the very task that the handle is meant to keep.
    if (this != &other) {
        // The old task's completion handler also owns its signal, so overwriting the pointer alone
        // would leave that task running.
        stop();
        stop_ = std::move(other.stop_);
    }
    return *this;
}

void Forwarder::stop() {
    // Null for a default-built, moved-from or already stopped handle.
    if (!stop_) return;
    stop_->emit(asio::cancellation_type::terminal);
    stop_.reset();
}

namespace {

json::Value event_message(const std::string& subscription, const events::Envelope& envelope) {
    json::Object message;
    message.set("event", events::to_value(envelope));
    message.set("subscription", subscription);
    message.set("type", "events.event");
    return message;
}

json::Value gap_message(const std::string& subscription, const json::Value& instance,
                        std::uint64_t after_sequence, std::uint64_t missed) {
    json::Object message;
    message.set("after_sequence", after_sequence);
    message.set("instance", instance);
    message.set("missed", missed);
    message.set("subscription", subscription);
    message.set("type", "events.gap");
    return message;
}

// True when the task was stopped before it got to wait, which a cancelled
// wait cannot report.
asio::awaitable<bool> stopped() {
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

asio::awaitable<void> subscribe(std::string subscription, events::Filter filter,
                                json::Value instance,
                                support::BroadcastReceiver<events::Envelope> receiver,
                                DeliverySender deliveries, std::uint64_t last_sequence,
                                std::uint64_t generation) {
    for (;;) {
        if (co_await stopped()) co_return;
        // With as_tuple a cancelled wait comes back as an error code instead of an exception, so a
        // stop ends the task quietly.
        auto [ec, got] = co_await support::async_receive(
            receiver, asio::experimental::as_tuple(asio::use_awaitable));
        if (ec) co_return;
        switch (got.status) {
            case support::ReceiveStatus::item: {
                const events::Envelope& envelope = *got.item;
                // Advanced before the filter is asked, so events the client does not want still
                // count as received. With a snapshot at 40, event 41 filtered out and the next
                // ones lost, the gap says after_sequence 41.
                last_sequence = envelope.sequence;
                if (!filter.matches(envelope.event)) continue;
                Delivery delivery{subscription, event_message(subscription, envelope), generation};
                auto [send_ec, sent] =
                    co_await support::async_send(deliveries, std::move(delivery),
                                                 asio::experimental::as_tuple(asio::use_awaitable));
                if (send_ec || sent != support::SendStatus::sent) co_return;
                continue;
            }
            case support::ReceiveStatus::lagged: {
                // The gap carries the generation too, so one left over from a replaced
                // subscription can be told apart. The result of sending it is ignored because the
                // task ends either way.
                Delivery delivery{subscription,
                                  gap_message(subscription, instance, last_sequence, got.missed),
                                  generation};
                (void)co_await support::async_send(
                    deliveries, std::move(delivery),
                    asio::experimental::as_tuple(asio::use_awaitable));
                // The table entry outlives the task, so a plain install under the same id is still
                // refused as existing, while a resync replaces it.
                co_return;
            }
            case support::ReceiveStatus::closed:
            case support::ReceiveStatus::empty:
                co_return;
        }
    }
}

namespace {

Forwarder start_forwarder(const asio::any_io_executor& executor, asio::awaitable<void> body) {
    auto stop = std::make_shared<asio::cancellation_signal>();
    asio::co_spawn(
        executor, std::move(body),
        asio::bind_cancellation_slot(stop->slot(), [stop](std::exception_ptr failure) {
            // Null when the coroutine returned normally, which includes a stop noticed during a
            // wait.
            if (!failure) return;
            try {
                std::rethrow_exception(failure);
            } catch (const std::system_error& e) {
                // A stop that came between two waits.
                if (e.code() == asio::error::operation_aborted) return;
                std::fprintf(stderr, "orvane-daemon event forwarder failed: %s\n", e.what());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "orvane-daemon event forwarder failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "orvane-daemon event forwarder failed\n");
            }
        }));
    return Forwarder(std::move(stop));
}

}  // namespace

json::Value install(const asio::any_io_executor& executor, Install request,
                    events::Dispatcher& dispatcher, Subscriptions& subscriptions,
                    const DeliverySender& deliveries, std::uint64_t& counter) {
    const std::size_t length = request.subscription.size();
    if (length == 0 || length > kMaxSubscriptionId) return error(request.id, kSubscriptionIdLength);
    // An empty table can hold neither a duplicate nor too many entries, so both checks are
    // skipped. Otherwise the duplicate is looked for first: with 64 entries, a known id is told
    // that it exists, not that the limit is reached.
    if (!request.resync && !subscriptions.empty()) {
        if (subscriptions.contains(request.subscription))
            return error(request.id, kSubscriptionExists);
        if (subscriptions.size() >= kMaxSubscriptions) return error(request.id, kSubscriptionLimit);
    }

    // Drawn after the last check that can refuse, so a refused request uses up no number.
    const std::uint64_t generation = ++counter;
    auto [snapshot, receiver] = dispatcher.subscribe();
    json::Value snapshot_value = events::to_value(snapshot);
    json::Value instance(snapshot.instance);

    // Id and filter are copied into the task because the table entry and the reply still need
    // them. The snapshot's sequence is the starting point for a gap that comes before any event.
    Forwarder forwarder = start_forwarder(
        executor, subscribe(request.subscription, request.filter, std::move(instance),
                            std::move(receiver), deliveries, snapshot.sequence, generation));
    Subscription entry{std::move(request.filter), std::move(forwarder), generation};
    // When the id is already there, try_emplace leaves its argument unmoved, so the entry is still
    // whole for the exchange below.
    auto [at, inserted] = subscriptions.try_emplace(request.subscription, std::move(entry));
    if (!inserted) {
        // Keep the old entry until after the new one is in, then let it go.
        Subscription replaced = std::exchange(at->second, std::move(entry));
        (void)replaced;
    }

    json::Object reply;
    reply.set("id", request.id);
    reply.set("snapshot", std::move(snapshot_value));
    reply.set("subscription", request.subscription);
    reply.set("type", "events.subscribed");
    return reply;
}

}  // namespace server
