// The login server's side of an admitted connection: choose the account,
// start this program's bridge as that account through runuser, answer 101
// and splice the connection to the bridge until both directions have ended.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/generic/stream_protocol.hpp>
#include <memory>
#include <string>
#include <vector>

#include "daemon/login/login_config.h"
#include "daemon/network/upgrade_handshake.h"
#include "support/json/value.h"

namespace login {

// The argument vector that runs this program's bridge as `account`: the
// account comes after "--" and the program's path reaches the shell as $0,
// so neither is ever read as an option or as shell text.
std::vector<std::string> bridge_command(const std::string& account, const std::string& executable);

// `connection` is the accepted stream (TCP or unix: any stream socket
// converts), `buffered` the bytes read past the request head, which reach
// the bridge first. Logs one line per connection on standard error, starting
// "orvane login: ". Ends when the connection is finished.
asio::awaitable<void> hand_off(asio::generic::stream_protocol::socket connection,
                               std::string buffered, listener::Headers headers,
                               json::Value principal, std::shared_ptr<const Config> config);

}  // namespace login
