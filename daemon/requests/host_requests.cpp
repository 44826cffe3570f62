/*
 * Answers the requests about remote hosts. The saved-host handlers call the terminal table and
 * wrap its result at once, while the two discovery handlers push a slow look-up onto a separate
 * thread pool and resume with the list. The service handler splits its work: it checks the host,
 * starts a detached task and returns no reply, and that task later sends its own reply on the
 * outgoing queue.
 */
#include "daemon/requests/host_requests.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <string_view>
#include <vector>

#include "daemon/protocol/error_reply.h"
#include "daemon/remote/host_discovery.h"
#include "daemon/remote/hosts.h"
#include "daemon/remote/remote_install.h"
#include "daemon/requests/layout_requests.h"
#include "daemon/server/blocking_pool.h"
#include "daemon/terminals/pty.h"
#include "support/bounded_queue.h"

namespace server {
namespace {

// Discovery requests come from the app's add-host sheet, a few at a time.
constexpr std::size_t kDiscoveryThreads = 4;
constexpr std::chrono::seconds kDiscoveryKeepAlive{10};

// Saved and discovered hosts share this shape, so a client can read the three lists alike; only
// the type text differs. An empty list still yields a "hosts" array.
json::Value list_reply(std::uint64_t id, std::string_view type,
                       const std::vector<events::RemoteHost>& list) {
    json::Array hosts;
    for (const auto& host : list)
        hosts.push_back(events::to_value(host));
    return json::Value(json::Object{{"hosts", json::Value(std::move(hosts))},
                                    {"id", json::Value(id)},
                                    {"type", json::Value(type)}});
}

json::Value change_reply(std::uint64_t id, const Result<void>& changed) {
    return changed ? ok_reply(id) : error(id, changed.error());
}

// The view in type is read again after the suspension, so its text must outlive the coroutine;
// both callers pass string literals. The job is taken by value and moved on to the pool.
template <typename F>
asio::awaitable<json::Value> discovery(std::uint64_t id, std::string_view type, F find) {
    auto found = co_await run_blocking(discovery_pool(), std::move(find));
    // A failed job is turned into an empty list here, so its error does not reach the client.
    co_return list_reply(id, type, found ? *found : std::vector<events::RemoteHost>{});
}

// The parameters are values because this task runs detached and may outlast the request that
// started it.
asio::awaitable<void> service_task(std::vector<std::string> destination, bool enable,
                                   std::uint64_t id, OutgoingSender outgoing) {
    // On the discovery pool, beside the Tailscale tool: a long install must
    // not hold a thread that carries keystrokes.
    // Named, not built inside the co_await: GCC 12 destroys a lambda
    // temporary of a co_await expression twice.
    auto install = [destination = std::move(destination), enable]() -> Result<std::string> {
        return remote::service(destination, enable);
    };
    auto done = co_await run_blocking(discovery_pool(), std::move(install));
    json::Value reply = done ? json::Value(json::Object{{"id", json::Value(id)},
                                                        {"message", json::Value(*done)},
                                                        {"type", json::Value("ok")}})
                             : error(id, done.error());
    // With as_tuple a failed send comes back as a value, which is dropped here, instead of being
    // thrown.
    co_await support::async_send(outgoing, std::move(reply),
                                 asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace

BlockingPool& discovery_pool() {
    // A function-local static is built once, on the first call, even when threads race to it;
    // discovery and service installs then share its threads.
    static BlockingPool pool(kDiscoveryThreads, kDiscoveryKeepAlive);
    return pool;
}

json::Value hosts_list(const pty::Terminals& terminals, const Request::HostsList& request) {
    return list_reply(request.id, "hosts.list", terminals.hosts());
}

json::Value hosts_add(pty::Terminals& terminals, const Request::HostsAdd& request) {
    return change_reply(request.id, terminals.add_host(request.host));
}

json::Value hosts_update(pty::Terminals& terminals, const Request::HostsUpdate& request) {
    return change_reply(request.id, terminals.update_host(request.host));
}

json::Value hosts_remove(pty::Terminals& terminals, const Request::HostsRemove& request) {
    return change_reply(request.id, terminals.remove_host(request.host_id));
}

// Not a coroutine itself: it hands on the awaitable, and the look-up starts when the caller awaits
// that.
asio::awaitable<json::Value> hosts_tailnet(std::uint64_t id) {
    return discovery(id, "hosts.tailnet", [] { return hosts::tailnet(); });
}

asio::awaitable<json::Value> hosts_vms(std::uint64_t id) {
    return discovery(id, "hosts.vms", [] { return hosts::local_vms(); });
}

asio::awaitable<std::optional<json::Value>> hosts_service(const pty::Terminals& terminals,
                                                          const Request::HostsService& request,
                                                          const OutgoingSender& outgoing) {
    std::optional<events::RemoteHost> host;
    // The match is copied out so that it outlives the loop. There is no break, so with duplicate
    // ids the last one would win.
    for (const auto& saved : terminals.hosts())
        if (saved.id == request.host_id) host = saved;
    if (!host) co_return error(request.id, "unknown host");
    // The task gets its own copies of the destination, flag, id and sender before this handler
    // returns, and runs on the same executor.
    asio::co_spawn(co_await asio::this_coro::executor,
                   service_task(hosts::ssh_destination(*host), request.enable, request.id, outgoing),
                   asio::detached);
    co_return std::nullopt;
}

}  // namespace server
