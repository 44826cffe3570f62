/*
 * Reports the daemon's state and switches or signs out its Tailscale service. Status is gathered
 * in one synchronous pass; the other two are coroutines that await the helper layer and map its
 * result to "ok" or an error.
 */
#include "daemon/requests/server_requests.h"

#include <unistd.h>

#include "daemon/network/tsnet.h"
#include "daemon/protocol/error_reply.h"
#include "daemon/requests/layout_requests.h"
#include "daemon/server/stale.h"

namespace server {

json::Value server_status(const Request::ServerStatus& request) {
    const std::uint64_t started = startup::started_at();
    json::Object reply;
    reply.set("id", request.id);
    reply.set("pid", static_cast<std::uint64_t>(::getpid()));
    reply.set("stale", startup::stale());
    // A start time of zero is sent as null, so a client does not read it as 1970.
    reply.set("started_at", started > 0 ? json::Value(started) : json::Value());
    reply.set("tailscale", tsnet::status());
    reply.set("type", "server.status");
    return reply;
}

// Terminals and request are held by value, so they stay alive while the switch is awaited.
asio::awaitable<json::Value> server_listen(std::shared_ptr<pty::Terminals> terminals,
                                           Request::ServerListen request) {
    auto switched = co_await tsnet::switch_serve(std::move(terminals), request.enable,
                                                 request.limit, tsnet::host_name(request.hostname));
    co_return switched ? ok_reply(request.id) : error(request.id, switched.error());
}

// The request is a reference read after the await, so the caller must keep it alive until then.
asio::awaitable<json::Value> server_logout(const Request::ServerLogout& request) {
    auto done = co_await tsnet::logout();
    co_return done ? ok_reply(request.id) : error(request.id, done.error());
}

}  // namespace server
