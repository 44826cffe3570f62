// Which terminal broadcast messages a connection writes to its client, and
// in which form, decided from the message's fields alone.
//
//   - A client that has attached nothing reads every terminal; otherwise
//     only the terminals it attached.
//   - "size" of a terminal it reads: written with "mine", true when the
//     owner is this client (both protocols).
//   - "appearance": always to protocol 2; to protocol 1 only while it reads
//     every terminal.
//   - Protocol 1 gets every message of the terminals it reads; protocol 2
//     only their "output" (exits and agent states reach it as events).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "daemon/terminals/broadcast_message.h"

namespace server {

// The terminals a connection attached; ids are only ever added.
using AttachedSet = std::set<std::string, std::less<>>;

struct MessageFacts {
    pty::MessageKind kind = pty::MessageKind::other;
    std::optional<std::string_view> terminal;
    std::optional<std::string_view> owner;

    static MessageFacts of(const pty::Message& message);
};

struct ConnectionFacts {
    std::uint32_t protocol = 2;
    std::string_view client;
    const AttachedSet& attached;
};

enum class Forward : std::uint8_t {
    drop,
    as_sent,  // as sent; a size message with "mine" false
    mine,     // a size message with "mine" true
};

Forward route(const MessageFacts& message, const ConnectionFacts& connection);

}  // namespace server
