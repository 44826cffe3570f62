/*
 * Reduces a broadcast message to kind, terminal and owner, then picks the form one connection gets
 * it in, keeping no state between calls.
 */
#include "daemon/server/broadcast_routing.h"

namespace server {

MessageFacts MessageFacts::of(const pty::Message& message) {
    MessageFacts facts;
    facts.kind = message.kind();
    if (message.names_terminal()) facts.terminal = message.terminal();
    facts.owner = message.owner();
    return facts;
}

Forward route(const MessageFacts& message, const ConnectionFacts& connection) {
    // A message that names no terminal counts as read only while nothing is attached.
    const bool reads = connection.attached.empty() ||
                       (message.terminal && connection.attached.contains(*message.terminal));
    using Kind = pty::MessageKind;
    if (message.kind == Kind::size) {
        if (!reads) return Forward::drop;
        // A size with no owner goes out as sent.
        return message.owner && *message.owner == connection.client ? Forward::mine
                                                                    : Forward::as_sent;
    }
    // Must come before the reads check: a protocol 2 client attached only to "a" still gets the
    // appearance of "b".
    if (connection.protocol == 2 && message.kind == Kind::appearance) return Forward::as_sent;
    if (!reads) return Forward::drop;
    if (connection.protocol == 1 || message.kind == Kind::output) return Forward::as_sent;
    return Forward::drop;
}

}  // namespace server
