// Awaiting a broadcast receiver from Asio.
//
//   auto [ec, got] = co_await support::async_receive(rx, asio::as_tuple(asio::use_awaitable));
//
// async_receive completes with (error_code, Received<T>): an item, a loss
// (lagged) or closed, never empty. async_wait completes with (error_code) once
// try_receive would yield one of those, and takes nothing; it suits loops that
// wait on several sources and then poll them.
//
// Both complete on the handler's associated executor (a coroutine's own), never
// inside the call that starts them or inside a sender's call. The wait keeps
// that executor's context busy, like any pending Asio operation.
//
// Cancellation is safe: an item is taken from the receiver only at the moment it
// is handed to the completion handler. A wait that is cancelled (through the
// handler's cancellation slot, as the awaitable operators do to a losing branch)
// or abandoned (its execution context destroyed) completes with
// operation_aborted or not at all, and leaves every item in the receiver. As with
// Asio's own operations, cancellation must be requested from the handler's
// executor, and the receiver must outlive the wait.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "support/async_wait.h"
#include "support/broadcast.h"

namespace support {
namespace detail {

// Awaits a receiver (see support/async_wait.h). Only `arm` and `attempt`
// touch the receiver, and only while the wait is live; `disarm` touches only
// the channel, which the source holds itself, since abandoning a wait may
// destroy the receiver along with the handler.
template <typename T>
struct BroadcastSource {
    using Waiter = BroadcastWaiter;

    explicit BroadcastSource(BroadcastReceiver<T>* receiver)
        : rx(receiver), core(BroadcastAccess::core(*receiver)) {}

    bool arm(std::shared_ptr<BroadcastWaiter> w) {
        return core && core->wait(BroadcastAccess::position(*rx), std::move(w));
    }
    bool disarm(BroadcastWaiter* w) { return core && core->withdraw(w); }

    BroadcastReceiver<T>* rx;
    std::shared_ptr<BroadcastCore> core;
};

// Takes whatever try_receive yields once it is no longer empty.
template <typename T>
struct BroadcastReceiveSource : BroadcastSource<T> {
    using Value = Received<T>;
    using BroadcastSource<T>::BroadcastSource;

    std::optional<Value> attempt() {
        Received<T> got = this->rx->try_receive();
        if (got.status == ReceiveStatus::empty) return std::nullopt;
        return got;
    }
    Value aborted() { return {}; }
};

// Takes nothing: done once try_receive would yield something.
template <typename T>
struct BroadcastReadySource : BroadcastSource<T> {
    using Value = void;
    using BroadcastSource<T>::BroadcastSource;

    bool attempt() {
        return !this->core || this->core->ready(BroadcastAccess::position(*this->rx));
    }
};

}  // namespace detail

// The receiver as one of the sources of support::async_wait_any.
template <typename T>
detail::BroadcastReadySource<T> readiness(BroadcastReceiver<T>& rx) {
    return detail::BroadcastReadySource<T>(&rx);
}

template <typename T, typename CompletionToken>
auto async_receive(BroadcastReceiver<T>& rx, CompletionToken&& token) {
    return detail::async_wait_for<detail::BroadcastReceiveSource<T>>(
        std::forward<CompletionToken>(token), &rx);
}

template <typename T, typename CompletionToken>
auto async_wait(BroadcastReceiver<T>& rx, CompletionToken&& token) {
    return detail::async_wait_for<detail::BroadcastReadySource<T>>(
        std::forward<CompletionToken>(token), &rx);
}

}  // namespace support
