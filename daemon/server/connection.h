// One client connection from its first byte to its end: the hello
// handshake, the reader task, requests and terminal messages one at a time,
// the terminal broadcast filtered for this client, event subscriptions and
// messages other tasks push to it.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/generic/stream_protocol.hpp>
#include <memory>
#include <string>

#include "support/json/value.h"

namespace pty {
class Terminals;
}

namespace server {

// Any stream socket: the local socket's clients, and callers of the extra
// listeners after their Upgrade head.
using Stream = asio::generic::stream_protocol::socket;

// `principal` says who connected (null for the local socket) and is kept in
// the client record unchanged. `buffered` holds bytes already read off the
// stream (those behind an Upgrade head): the first bytes of the frames.
asio::awaitable<void> handle(Stream stream, std::shared_ptr<pty::Terminals> terminals,
                             json::Value principal, std::string buffered = {});

}  // namespace server
