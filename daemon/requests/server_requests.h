// The "server." requests: the daemon's own state, and Serve over Tailscale
// switched on and off and signed out (tsnet.h).
#pragma once

#include <asio/awaitable.hpp>
#include <memory>

#include "daemon/protocol/request.h"
#include "support/json/value.h"

namespace pty {
class Terminals;
}

namespace server {

// {"id","pid","stale","started_at","tailscale","type":"server.status"}.
json::Value server_status(const Request::ServerStatus& request);
// "ok" once the switch is done, else its error.
asio::awaitable<json::Value> server_listen(std::shared_ptr<pty::Terminals> terminals,
                                           Request::ServerListen request);
// "ok" once "logout" went to the helper; "Serve over Tailscale is off" when
// there is none.
asio::awaitable<json::Value> server_logout(const Request::ServerLogout& request);

}  // namespace server
