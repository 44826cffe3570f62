// What becomes of a caller an extra listener admitted: the 101 answer and
// then whatever its target gives admitted callers.
#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "daemon/network/listen_target.h"
#include "daemon/network/upgrade_handshake.h"
#include "daemon/server/connection.h"
#include "support/json/value.h"

namespace listener {

// `buffered` holds the bytes that followed the head. Ends when the
// connection is finished.
asio::awaitable<void> hand_off(server::Stream stream, std::string buffered, Headers headers,
                               json::Value principal, const Target& target);

}  // namespace listener
