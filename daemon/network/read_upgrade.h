// Reading the Upgrade head from a connection of an extra listener.
#pragma once

#include <array>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <string>

#include "daemon/network/upgrade_handshake.h"

namespace listener {

// Reads until the head has ended (or cannot end), through `buffered`: the
// bytes already read from `stream` and not yet used. On return `buffered`
// holds exactly the bytes that followed the head, which belong to the framed
// protocol. Without a time limit: a caller that sends nothing keeps the task
// waiting until it hangs up.
template <typename Stream>
asio::awaitable<UpgradeReader> read_upgrade(Stream& stream, std::string& buffered) {
    UpgradeReader reader;
    buffered.erase(0, reader.feed(buffered));
    std::array<char, kHeadLimit> chunk;
    while (reader.state() == UpgradeReader::State::NeedMore) {
        auto [ec, n] = co_await stream.async_read_some(
            asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable));
        if (n > 0) {
            const std::string_view got(chunk.data(), n);
            const std::size_t taken = reader.feed(got);
            buffered.append(got.substr(taken));
        }
        if (ec && reader.state() == UpgradeReader::State::NeedMore) reader.finish();
    }
    co_return reader;
}

}  // namespace listener
