/*
 * Turns one decoded client message into calls on the terminal table and, for some kinds, a JSON
 * reply. reply picks a handler by the message's type: hello, ping, spawn, attach and kill answer,
 * while input, resize, claim and release return nothing. Those last four first ask the shared
 * Owners record what the client's action means for the terminal's size, then pass the outcome to
 * sized. input_at_once is a shortcut for keystrokes that leave ownership alone.
 */
#include "daemon/terminals/terminal_messages.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "daemon/protocol/error_reply.h"
#include "daemon/terminals/pty.h"
#include "support/base64.h"

namespace server {
namespace {

using protocol::Msg;

// A hello that arrives here is always answered with an error: protocol 1 or 2 gets
// kAlreadyInitialized, and 3, say, gets kUnsupportedProtocol.
json::Value hello(const Msg::Hello& m) {
    const bool known = m.protocol == 1 || m.protocol == 2;
    return error(m.id, known ? kAlreadyInitialized : kUnsupportedProtocol);
}

json::Value pong(const Msg::Ping& m) {
    json::Object reply;
    reply.set("id", m.id);
    reply.set("type", "pong");
    return reply;
}

json::Value spawned(const Msg::Spawn& m, pty::Terminals& terminals) {
    // With raw set, the reading thread passes output on without running it through the escape
    // sequence filter.
    auto id = terminals.spawn(m.cols, m.rows, m.cwd, m.command, m.raw);
    if (!id) return error(m.id, id.error());
    json::Object reply;
    reply.set("id", m.id);
    reply.set("terminal", id.value());
    reply.set("type", "spawned");
    return reply;
}

json::Value attached(const Msg::Attach& m, pty::Terminals& terminals) {
    // The replay comes first because an attach that fails must answer with an error and no size.
    auto replay = terminals.attach(m.terminal, m.since);
    if (!replay) return error(m.id, replay.error());
    // A size that cannot be read is reported as the classic terminal size.
    const posix::WindowSize size = terminals.size(m.terminal).value_or(posix::WindowSize{80, 24});
    json::Object reply;
    reply.set("cols", size.cols);
    reply.set("data", base64::encode(replay->data));
    reply.set("end", replay->end);
    reply.set("gap", replay->gap);
    reply.set("id", m.id);
    reply.set("rows", size.rows);
    // Older clients skip the member and feed `data` at their own size.
    json::Array sizes;
    // One entry for each size mark, in the replay's order, since an entry holds until the next
    // one's "at".
    sizes.reserve(replay->sizes.size());
    for (const pty::SizeMark& mark : replay->sizes)
        sizes.emplace_back(json::Object{{"at", json::Value(mark.at)},
                                        {"cols", json::Value(mark.cols)},
                                        {"rows", json::Value(mark.rows)}});
    reply.set("sizes", std::move(sizes));
    reply.set("terminal", m.terminal);
    reply.set("type", "attached");
    return reply;
}

// The "ok" says only that the kill call succeeded; the program's end is announced separately, by
// the "exited" message from wait_program.
json::Value killed(const Msg::Kill& m, pty::Terminals& terminals) {
    auto result = terminals.kill(m.terminal);
    if (!result) return error(m.id, result.error());
    json::Object reply;
    reply.set("id", m.id);
    reply.set("type", "ok");
    return reply;
}

void input(const Msg::Input& m, pty::Terminals& terminals, const std::string& client) {
    // typed both records the keystroke and decides ownership; its result is empty when no new size
    // has to be applied.
    auto take_over =
        terminals.with_owners([&](Owners& owners) { return owners.typed(client, m.terminal); });
    // The new owner's size goes first, so the program sees its window before
    // the keystroke that made the client the owner.
    if (take_over) terminals.sized(m.terminal, take_over);
    auto bytes = base64::decode(m.data);
    // Data that is not valid base64 is dropped without an answer, as input has no reply; an
    // ownership change made above stays.
    if (!bytes) return;
    terminals.input(m.terminal, std::move(bytes).value());
}

void resize(const Msg::Resize& m, pty::Terminals& terminals, const std::string& client) {
    // A size with a zero side is ignored before it reaches the ownership record, so the client's
    // earlier size stands.
    if (m.cols == 0 || m.rows == 0) return;
    // The record decides whether this client's size counts for the terminal, and sized is called
    // with its answer after with_owners has returned.
    auto apply = terminals.with_owners([&](Owners& owners) {
        return owners.resize(client, m.terminal, Size{m.cols, m.rows});
    });
    terminals.sized(m.terminal, apply);
}

void claim(const Msg::Claim& m, pty::Terminals& terminals, const std::string& client) {
    auto apply = terminals.with_owners(
        [&](Owners& owners) { return owners.claim(client, m.terminal, m.cols, m.rows); });
    terminals.sized(m.terminal, apply);
}

void release(const Msg::Release& m, pty::Terminals& terminals, const std::string& client) {
    // Giving up a terminal can also change its size, so the outcome goes to sized just as for a
    // claim.
    auto apply =
        terminals.with_owners([&](Owners& owners) { return owners.release(client, m.terminal); });
    terminals.sized(m.terminal, apply);
}

}  // namespace

std::optional<json::Value> reply(const protocol::Msg& message,
                                 const std::shared_ptr<pty::Terminals>& terminals,
                                 const std::string& client) {
    pty::Terminals& table = *terminals;
    // The visitor is compiled once for each message kind, so the choice of handler is made by type
    // and needs no default case.
    return std::visit(
        [&](const auto& m) -> std::optional<json::Value> {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Msg::Hello>) {
                return hello(m);
            } else if constexpr (std::is_same_v<M, Msg::Ping>) {
                return pong(m);
            } else if constexpr (std::is_same_v<M, Msg::Spawn>) {
                return spawned(m, table);
            } else if constexpr (std::is_same_v<M, Msg::Attach>) {
                return attached(m, table);
            } else if constexpr (std::is_same_v<M, Msg::Kill>) {
                return killed(m, table);
            } else if constexpr (std::is_same_v<M, Msg::Input>) {
                input(m, table, client);
                return std::nullopt;
            } else if constexpr (std::is_same_v<M, Msg::Resize>) {
                resize(m, table, client);
                return std::nullopt;
            } else if constexpr (std::is_same_v<M, Msg::Claim>) {
                claim(m, table, client);
                return std::nullopt;
            } else {
                // A new message kind without a branch of its own stops the build here instead of
                // being treated as a release.
                static_assert(std::is_same_v<M, Msg::Release>);
                release(m, table, client);
                return std::nullopt;
            }
        },
        message.kind);
}

bool input_at_once(const protocol::Msg::Input& message,
                   const std::shared_ptr<pty::Terminals>& terminals, const std::string& client) {
    // This only asks: the record is taken as const, so a false return leaves ownership unchanged
    // and reply can perform the whole message afterwards.
    const bool takes_over = terminals->with_owners(
        [&](const Owners& owners) { return owners.takes_over(client, message.terminal); });
    if (takes_over) return false;
    auto bytes = base64::decode(message.data);
    if (bytes) terminals->input(message.terminal, std::move(bytes).value());
    // Also true when the data could not be decoded: the message is finished with, and the caller
    // must not pass it to reply again.
    return true;
}

std::string_view label() {
    return "Terminal";
}

}  // namespace server
