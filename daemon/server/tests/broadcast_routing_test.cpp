// Which terminal broadcast messages a connection writes, and in which form.
#include "daemon/server/broadcast_routing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using pty::MessageKind;
using server::AttachedSet;
using server::ConnectionFacts;
using server::Forward;
using server::MessageFacts;
using server::route;

// Gives the failure text a word for the result where the enum would print as a bare number.
const char* name(Forward forward) {
    switch (forward) {
        case Forward::drop:
            return "drop";
        case Forward::as_sent:
            return "as_sent";
        case Forward::mine:
            return "mine";
    }
    // Reached when the value is none of the three enumerators, and gives the function a return on
    // that path.
    return "?";
}

// Each row is one message and one connection, judged apart from the other rows. The connection is
// "client-7" throughout, so a size is "mine" exactly when that is the owner and the message gets
// through at all: owned t2 with t1 attached is still dropped.
TEST(BroadcastRouting, FollowsTheRulesForEveryKindProtocolAndAttachedSet) {
    struct Case {
        MessageKind kind;
        // Empty when the message names no terminal, or names it by something other than a string.
        std::optional<std::string_view> terminal;
        // Set in the size rows alone; empty there means that no client owns the terminal.
        std::optional<std::string_view> owner;
        std::uint32_t protocol;
        bool attached_t1;  // else nothing attached
        Forward expected;
    };
    // Short names keep a row on one line, so neighbouring rows can be compared column by column.
    constexpr auto output = MessageKind::output, size = MessageKind::size,
                   exited = MessageKind::exited, status = MessageKind::status,
                   appearance = MessageKind::appearance, other = MessageKind::other;
    constexpr auto drop = Forward::drop, sent = Forward::as_sent, mine = Forward::mine;
    const Case cases[] = {
        // Nothing attached: every terminal.
        {output, "t1", {}, 1, false, sent},
        {output, "t2", {}, 2, false, sent},
        {exited, "t2", {}, 1, false, sent},
        {status, "t2", {}, 1, false, sent},
        {exited, "t2", {}, 2, false, drop},
        {status, "t2", {}, 2, false, drop},
        {appearance, {}, {}, 1, false, sent},
        {appearance, {}, {}, 2, false, sent},
        {other, {}, {}, 1, false, sent},
        {other, {}, {}, 2, false, drop},
        // Attached to t1: only its messages, appearance for protocol 2.
        {output, "t1", {}, 1, true, sent},
        {output, "t1", {}, 2, true, sent},
        {output, "t2", {}, 1, true, drop},
        {output, "t2", {}, 2, true, drop},
        {exited, "t1", {}, 1, true, sent},
        {exited, "t1", {}, 2, true, drop},
        {status, "t1", {}, 1, true, sent},
        {status, "t2", {}, 1, true, drop},
        {appearance, {}, {}, 1, true, drop},
        {appearance, {}, {}, 2, true, sent},
        {other, {}, {}, 1, true, drop},
        // A message whose terminal is not a string concerns no attached one.
        {output, {}, {}, 1, true, drop},
        {output, {}, {}, 2, false, sent},
        // Sizes: to readers of the terminal, "mine" for the owner alone.
        {size, "t1", "client-7", 1, true, mine},
        {size, "t1", "client-7", 2, false, mine},
        {size, "t1", "client-8", 2, true, sent},
        {size, "t1", {}, 2, true, sent},
        {size, "t2", "client-7", 2, true, drop},
        {size, "t2", "client-7", 1, true, drop},
        {size, {}, "client-7", 2, false, mine},
    };
    // Named sets rather than temporaries, so they outlive the facts below whether those hold a
    // copy or a reference.
    AttachedSet none;
    AttachedSet t1{"t1"};
    for (const auto& c : cases) {
        const MessageFacts message{c.kind, c.terminal, c.owner};
        const ConnectionFacts connection{c.protocol, "client-7", c.attached_t1 ? t1 : none};
        const Forward got = route(message, connection);
        // EXPECT lets the remaining rows run after a mismatch. The rows carry no name, so the
        // message prints all their inputs to identify the one that failed.
        EXPECT_EQ(got, c.expected)
            << "kind " << static_cast<int>(c.kind) << ", terminal "
            << std::string(c.terminal.value_or("none")) << ", owner "
            << std::string(c.owner.value_or("none")) << ", protocol " << c.protocol
            << (c.attached_t1 ? ", attached t1" : ", nothing attached") << ": got " << name(got);
    }
}

}  // namespace
