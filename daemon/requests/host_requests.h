// The "hosts." requests: the saved hosts (list, add, update, remove) through
// the terminal table, and the discovered ones (tailnet, local VMs).
//
// The saved-host requests run inline under the table's hosts lock. Discovery
// runs a child process and name look-ups on the discovery pool, apart from
// the blocking pool that carries terminal input, so that a stuck Tailscale
// tool (killed after its time limit) never delays a keystroke.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>

#include "daemon/protocol/request.h"
#include "daemon/server/request_dispatch.h"
#include "support/json/value.h"

namespace pty {
class Terminals;
}

namespace server {

class BlockingPool;

// The reply to a saved-host request: the list, "ok" or the registry's error.
json::Value hosts_list(const pty::Terminals& terminals, const Request::HostsList& request);
json::Value hosts_add(pty::Terminals& terminals, const Request::HostsAdd& request);
json::Value hosts_update(pty::Terminals& terminals, const Request::HostsUpdate& request);
json::Value hosts_remove(pty::Terminals& terminals, const Request::HostsRemove& request);

// {"id","type":"hosts.tailnet"|"hosts.vms","hosts"}; an empty list when the
// discovery finds nothing or its job fails.
asio::awaitable<json::Value> hosts_tailnet(std::uint64_t id);
asio::awaitable<json::Value> hosts_vms(std::uint64_t id);

// "unknown host" at once for a host that is not saved; otherwise nothing:
// a task of its own runs the far install (ssh, perhaps an upload) on the
// discovery pool and later sends {"id","type":"ok","message"} or the error
// on `outgoing` (dropped when the connection has gone).
asio::awaitable<std::optional<json::Value>> hosts_service(const pty::Terminals& terminals,
                                                          const Request::HostsService& request,
                                                          const OutgoingSender& outgoing);

// The pool discovery runs on, started on first use.
BlockingPool& discovery_pool();

}  // namespace server
