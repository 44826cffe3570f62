/*
 * Runs the Tailscale tool on a dedicated thread pool and parses its JSON output, turning every
 * failure into null. The waiting coroutine and its queued look-up share one flag, which is cleared
 * when the coroutine's frame goes.
 */
#include "daemon/network/whois.h"

#include <atomic>
#include <chrono>
#include <memory>

#include "daemon/network/tailscale_tool.h"
#include "daemon/server/blocking_pool.h"
#include "support/json/parser.h"

namespace listener {

namespace {

server::BlockingPool& whois_pool() {
    static server::BlockingPool pool(kWhoisThreads, std::chrono::seconds(10));
    return pool;
}

// Tells a queued look-up that its connection gave up waiting.
struct Abandon {
    // Shared, because the look-up may outlive the frame that holds this object.
    std::shared_ptr<std::atomic<bool>> wanted = std::make_shared<std::atomic<bool>>(true);
    ~Abandon() { wanted->store(false); }
};

}  // namespace

asio::awaitable<json::Value> whois(std::string address) {
    Abandon abandon;
    auto look_up = [address = std::move(address), wanted = abandon.wanted]() -> json::Value {
        // Looked at once, before the tool starts; a look-up already past this point runs on.
        if (!wanted->load()) return json::Value();
        auto output = hosts::tailscale({"whois", "--json", address});
        if (!output) return json::Value();
        auto parsed = json::parse(*output);
        if (!parsed) return json::Value();
        return std::move(*parsed);
    };
    auto outcome = co_await server::run_blocking(whois_pool(), std::move(look_up));
    if (!outcome) co_return json::Value();
    co_return std::move(*outcome);
}

}  // namespace listener
