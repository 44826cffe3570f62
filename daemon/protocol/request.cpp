/*
 * Decodes a request from its JSON object into the matching alternative of Request::Kind, and tells
 * by the `type` prefix whether a frame is a request at all. The tagged-union reader picks the
 * alternative, then kBindAll calls the bind() overload that lists its members. Plain members are
 * read by their C++ type, while those with a structure from the events code name a reader
 * function. Callers check the prefix first, since decode_request() knows only request names.
 */
#include "daemon/protocol/request.h"

#include <array>
#include <type_traits>
#include <utility>

#include "support/json/struct_reader.h"
#include "support/json/tagged_union.h"

namespace server {
namespace {

// Requests whose only member is `id`.
template <typename R>
concept IdOnly =
    std::is_same_v<R, Request::HostsList> || std::is_same_v<R, Request::HostsTailnet> ||
    std::is_same_v<R, Request::HostsVms> || std::is_same_v<R, Request::UiActionsList> ||
    std::is_same_v<R, Request::PushList> || std::is_same_v<R, Request::ServerStatus> ||
    std::is_same_v<R, Request::ServerLogout> || std::is_same_v<R, Request::Snapshot>;

// Serves every type named in IdOnly; the other requests have their own overload. A new request
// with just an `id` has to be added to that concept, or kBindAll finds no bind() for it and the
// build fails.
template <IdOnly R>
void bind(json::StructReader& r, R& q) {
    r.required("id", q.id);
}
void bind(json::StructReader& r, Request::HostsAdd& q) {
    // Shares its host reader with hosts.update, so both accept the same host form and fail with
    // the same texts.
    r.required("id", q.id).required("host", q.host, events::read_remote_host);
}
void bind(json::StructReader& r, Request::HostsUpdate& q) {
    r.required("id", q.id).required("host", q.host, events::read_remote_host);
}
void bind(json::StructReader& r, Request::HostsRemove& q) {
    r.required("id", q.id).required("host_id", q.host_id);
}
void bind(json::StructReader& r, Request::HostsService& q) {
    r.required("id", q.id).required("host_id", q.host_id).required("enable", q.enable);
}
void bind(json::StructReader& r, Request::LayoutResume& q) {
    r.required("id", q.id)
        .required("block", q.block)
        .required("agent", q.agent)
        .required("session", q.session);
}
void bind(json::StructReader& r, Request::UiAppearance& q) {
    r.required("id", q.id).optional("appearance", q.appearance);
}
void bind(json::StructReader& r, Request::UiPasteImage& q) {
    r.required("id", q.id).required("data", q.data);
}
void bind(json::StructReader& r, Request::UiActionsRegister& q) {
    // Both members may be left out, which registers an empty label and an empty list of actions.
    r.required("id", q.id).defaulted("label", q.label).defaulted("actions", q.actions);
}
void bind(json::StructReader& r, Request::UiActionsRun& q) {
    // The optional `client` stands before the required `action` to keep the struct's declared
    // order, as in the other overloads.
    r.required("id", q.id)
        .optional("client", q.client)
        .required("action", q.action)
        .defaulted("args", q.args)
        .optional("timeout_ms", q.timeout_ms);
}
void bind(json::StructReader& r, Request::UiActionResult& q) {
    // The one request whose `id` may be absent; `call` is required and ties the result to its
    // call.
    r.optional("id", q.id)
        .required("call", q.call)
        .required("ok", q.ok)
        .defaulted("message", q.message);
}
void bind(json::StructReader& r, Request::PushRegister& q) {
    r.required("id", q.id).required("device", q.device);
}
void bind(json::StructReader& r, Request::PushUnregister& q) {
    r.required("id", q.id).required("token", q.token);
}
void bind(json::StructReader& r, Request::ServerListen& q) {
    // `limit` starts as true in the struct, so a frame has to send false explicitly to turn it
    // off.
    r.required("id", q.id)
        .required("enable", q.enable)
        .defaulted("limit", q.limit)
        .optional("hostname", q.hostname);
}
void bind(json::StructReader& r, Request::Subscribe& q) {
    // The filter may be left out, but one that is present goes through its own reader and can fail
    // the whole request.
    r.required("id", q.id)
        .required("subscription", q.subscription)
        .defaulted("filter", q.filter, events::read_filter);
}
void bind(json::StructReader& r, Request::SubscribeAll& q) {
    r.required("id", q.id).required("subscription", q.subscription);
}
void bind(json::StructReader& r, Request::Unsubscribe& q) {
    r.required("id", q.id).required("subscription", q.subscription);
}
void bind(json::StructReader& r, Request::Resync& q) {
    r.required("id", q.id).required("subscription", q.subscription);
}
void bind(json::StructReader& r, Request::Layout& q) {
    r.required("id", q.id).required("command", q.command, events::read_command);
}
void bind(json::StructReader& r, Request::Tab& q) {
    // `cols` and `rows` are 16-bit, so 70000 is refused rather than wrapped. An absent `label`
    // leaves "Terminal".
    r.required("id", q.id)
        .required("session", q.session)
        .required("cols", q.cols)
        .required("rows", q.rows)
        .optional("cwd", q.cwd)
        .optional("command", q.command)
        .defaulted("label", q.label)
        .optional("parent", q.parent);
}
void bind(json::StructReader& r, Request::Split& q) {
    // Unlike a tab, a split must name an existing `block` and an `axis`; the struct's Horizontal
    // is only an initial value, never a fallback for a missing member.
    r.required("id", q.id)
        .required("session", q.session)
        .required("block", q.block)
        .required("axis", q.axis, events::read_axis)
        .required("cols", q.cols)
        .required("rows", q.rows)
        .optional("cwd", q.cwd)
        .optional("command", q.command)
        .optional("parent", q.parent);
}
void bind(json::StructReader& r, Request::Preview& q) {
    r.required("id", q.id)
        .required("session", q.session)
        .required("block", q.block)
        .required("path", q.path);
}
void bind(json::StructReader& r, Request::StatusReport& q) {
    // `body` is read as a plain string; nothing here looks inside it.
    r.required("id", q.id)
        .required("session", q.session)
        .required("block", q.block)
        .required("body", q.body);
}

// Has to stay below all bind() overloads. They live in an unnamed namespace, where
// argument-dependent lookup would not find one declared later.
constexpr auto kBindAll = [](json::StructReader& r, auto& q) { bind(r, q); };

}  // namespace

bool is_request_type(std::string_view type) {
    // The prefixes end in a dot, so "hosts" alone is not a request type. "hosts.nope" is one, and
    // decode_request() then rejects it as an unknown variant.
    for (std::string_view prefix : kRequestPrefixes) {
        if (type.starts_with(prefix)) return true;
    }
    return false;
}

std::string_view Request::type_name() const {
    return std::visit([](const auto& q) { return q.type; }, kind);
}

std::optional<std::uint64_t> Request::id() const {
    // The return type is spelled out because std::visit needs the same one from every alternative,
    // and ui.action.result holds an optional where the others hold a plain number.
    return std::visit([](const auto& q) -> std::optional<std::uint64_t> { return q.id; }, kind);
}

Result<Request> decode_request(const json::Value& frame) {
    // No null word is passed, unlike in decode_msg(), so failure texts here say "null" instead of
    // "unit value".
    auto kind = json::read_tagged_union<Request::Kind>(frame, "type",
                                                       "internally tagged enum Request", kBindAll);
    if (!kind.ok()) return kind.error();
    return Request{std::move(kind).value()};
}

}  // namespace server
