// One client connection from its first byte to its end: the hello
// handshake, the reader task, requests and terminal messages one at a time,
// the terminal broadcast filtered for this client, event subscriptions and
// messages other tasks push to it.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <memory>

#include "support/json/value.h"

namespace pty {
class Terminals;
}

namespace server {

// `principal` says who connected (null for the local socket) and is kept in
// the client record unchanged.
asio::awaitable<void> handle(asio::local::stream_protocol::socket stream,
                             std::shared_ptr<pty::Terminals> terminals, json::Value principal);

}  // namespace server
