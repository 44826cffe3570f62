#include "daemon/network/hand_off.h"

#include "daemon/login/login_hand_off.h"

#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <utility>

namespace listener {

namespace {

// The daemon serves its own protocol to the caller, who becomes one of its
// clients with the principal in its record.
asio::awaitable<void> serve_daemon(server::Stream stream, std::string buffered,
                                   json::Value principal, const DaemonTarget& target) {
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(kSwitchingProtocols),
                                              asio::experimental::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) co_return;
    co_await server::handle(std::move(stream), target.terminals, std::move(principal),
                            std::move(buffered));
}

}  // namespace

asio::awaitable<void> hand_off(server::Stream stream, std::string buffered, Headers headers,
                               json::Value principal, const Target& target) {
    // The daemon takes nothing from the head; the login server reads the
    // account its caller asks for.
    if (const auto* daemon = std::get_if<DaemonTarget>(&target)) {
        co_await serve_daemon(std::move(stream), std::move(buffered), std::move(principal),
                              *daemon);
    } else if (const auto* login = std::get_if<LoginTarget>(&target)) {
        co_await login::hand_off(std::move(stream), std::move(buffered), std::move(headers),
                                 std::move(principal), login->config);
    }
}

}  // namespace listener
