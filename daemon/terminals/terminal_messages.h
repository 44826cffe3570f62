// Performing terminal messages for one client after the handshake: spawn,
// attach, input, resize, claim, release, kill, ping and a late hello. Runs on
// the blocking pool; ownership and per-client sizing are decided here
// (daemon/terminals/owners.h).
//
// Replies are objects with their members in ascending key order:
//   {"id":7,"type":"pong"}
//   {"cols":80,"data":"aGk=","end":2,"gap":false,"id":3,"rows":24,
//    "sizes":[{"at":0,"cols":80,"rows":24}],"terminal":"t1","type":"attached"}
// An attach's "sizes" say what window `data` was written at: the first entry
// holds from the start of `data` (its "at"), each further one from its "at"
// on; "at" is a stream offset, as "end" is.
// Failures are the error reply of daemon/protocol/error_reply.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/protocol/protocol.h"
#include "support/json/value.h"

namespace pty {
class Terminals;
}

namespace server {

// The reply to write, or none (input, resize, claim and release never reply).
// `client` is the connection's client id ("client-<n>").
std::optional<json::Value> reply(const protocol::Msg& message,
                                 const std::shared_ptr<pty::Terminals>& terminals,
                                 const std::string& client);

// Performs an input message on the caller's thread, without the pool: it
// only queues bytes for the terminal's writer. False, with nothing done, when
// the input would make the client the owner, since that resizes the
// pseudo-terminal first; `reply` then performs it on the pool as usual.
bool input_at_once(const protocol::Msg::Input& message,
                   const std::shared_ptr<pty::Terminals>& terminals, const std::string& client);

// The label of a pane created without one.
std::string_view label();

}  // namespace server
