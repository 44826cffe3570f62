// Serve over Tailscale: the outside helper program `orvane-tailscale` joins
// the tailnet as a node of its own and passes the callers Tailscale Serve
// gives it to a unix socket, where this daemon's Serve listener admits them.
// Here the helper and that listener are started, replaced and stopped
// together, the helper's last reported status is kept, and the helper is
// asked to log out.
//
// Lock order: the running record's asynchronous lock, then the status lock;
// an owner cell's lock is taken alone.
#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/json/value.h"
#include "support/result.h"

namespace pty {
class Terminals;
}

namespace tsnet {

// The host name a `server.listen` asks for: its `hostname` when that holds
// anything but white space (as sent, not trimmed), else "orvane".
std::string host_name(const std::optional<std::string>& requested);

// HOME/Library/Application Support/Orvane/tailscale: the helper's "state"
// folder and the Serve socket "serve.sock" live there. Fails unless HOME is
// an absolute path: relative paths would put the helper's keys and the
// socket in whatever folder the daemon runs in.
Result<std::filesystem::path> base_folder();

// Starts the helper and its Serve listener with this host name and limit
// (replacing one started with others), or with `enable` clear stops them.
// `limit` admits only the helper node's owner; clear, every caller Tailscale
// identifies. Runs one at a time with other switches and logouts.
asio::awaitable<Result<void>> switch_serve(std::shared_ptr<pty::Terminals> terminals, bool enable,
                                           bool limit, std::string host_name);

// The helper's last status line (null when it never ran or was stopped,
// {"state":"Starting"} until it reports, the Stopped object once it exited).
json::Value status();

// Asks the running helper to sign its node out: "logout\n" on its input.
asio::awaitable<Result<void>> logout();

}  // namespace tsnet
