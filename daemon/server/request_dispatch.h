// Turning one frame of a connection, after the handshake, into work and
// (as a rule) a reply. A frame whose `type` begins with a request prefix
// ("events.", "layout.", "hosts.", "status.", "server.", "ui.", "push.") is a
// request, decoded strictly and handed to its family; every other frame is a
// terminal message, performed on the blocking pool.
//
// Replies are objects with ascending keys: {"id":3,"type":"ok"},
// {"id":4,"message":"unknown subscription","type":"error"}. A frame that does
// not decode gets the decoder's text with the frame's own `id` as sent (null
// when it has none); a terminal message without `id` that does not decode
// gets no reply at all.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "daemon/protocol/request.h"
#include "daemon/server/subscription.h"
#include "support/bounded_queue.h"
#include "support/json/value.h"

namespace pty {
class Terminals;
}

namespace server {

// Messages that reach a connection from outside its loop: replies of
// requests that run in a task of their own, and agent action calls.
inline constexpr std::size_t kOutgoingCapacity = 8;
using OutgoingSender = support::BoundedSender<json::Value>;

// What a request may use of its connection. Everything here belongs to the
// connection task, which runs one request at a time, so nothing is locked.
struct RequestContext {
    const std::string& client;  // "client-<n>"
    const std::shared_ptr<pty::Terminals>& terminals;
    Subscriptions& subscriptions;
    const DeliverySender& deliveries;
    std::uint64_t& subscription_counter;
    const OutgoingSender& outgoing;
};

// The reply to write for `frame`, or none. Runs on the connection's strand;
// completes once the reply is known (blocking work awaited, tasks of their
// own started).
asio::awaitable<std::optional<json::Value>> request(const json::Value& frame,
                                                    RequestContext& context);

// One function per request family, each given a decoded request of its own
// family.
asio::awaitable<std::optional<json::Value>> events_request(Request request,
                                                           RequestContext& context);
asio::awaitable<std::optional<json::Value>> layout_request(Request request,
                                                           RequestContext& context);
asio::awaitable<std::optional<json::Value>> status_request(Request request,
                                                           RequestContext& context);
asio::awaitable<std::optional<json::Value>> hosts_request(Request request, RequestContext& context);
asio::awaitable<std::optional<json::Value>> ui_request(Request request, RequestContext& context);
asio::awaitable<std::optional<json::Value>> push_request(Request request, RequestContext& context);
asio::awaitable<std::optional<json::Value>> server_request(Request request,
                                                           RequestContext& context);

}  // namespace server
