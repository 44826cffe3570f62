// Performing terminal messages for one client after the handshake: spawn,
// attach, input, resize, claim, release, kill, ping and a late hello. Runs on
// the blocking pool; ownership and per-client sizing are decided here.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "daemon/protocol.h"
#include "support/json/value.h"

namespace pty {
class Terminals;
}

namespace server {

// The reply to write, or none (input, resize, claim and release never reply).
std::optional<json::Value> reply(const protocol::Msg& message,
                                 const std::shared_ptr<pty::Terminals>& terminals,
                                 const std::string& client);

}  // namespace server
