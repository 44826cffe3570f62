/*
 * Turns model-change events into names and JSON. An event holds one family, the family holds one
 * kind, and the code picks the matching branch with std::visit or std::get_if. to_value() starts
 * an empty object, add_event_members() writes the family's keys and calls the payload() overload
 * for its event type, and the finished value is sorted last. The name and id accessors read the
 * same variants without building JSON. No state is kept, but the category lookups need the enum,
 * the name table and the family variant to share one order.
 */
#include "events/event.h"

#include <array>
#include <type_traits>

#include "support/json/json.h"

namespace events {
namespace {

// Merges several lambdas into one callable, so std::visit selects the lambda by the type of the
// held kind. The visits below have no catch-all lambda, so a kind added to a variant without a
// branch here fails to compile.
template <typename... F>
struct Overload : F... {
    using F::operator()...;
};
// Deduces the base types from the lambdas in the braces, since closure types have no name to write
// out.
template <typename... F>
Overload(F...) -> Overload<F...>;

// Works on any of the three Kind variants, provided each alternative has a static `json_name`. The
// view refers to a string literal, so it stays valid after the event is gone.
template <typename Kind>
std::string_view kind_name(const Kind& kind) {
    // `decltype(k)` is a const reference, which cannot be followed by `::`, so the reference and
    // const are stripped first.
    return std::visit([](const auto& k) { return std::remove_cvref_t<decltype(k)>::json_name; },
                      kind);
}

// Keeps the order of the input. An empty vector gives an empty array, not null.
json::Array process_list(const std::vector<Process>& processes) {
    json::Array out;
    out.reserve(processes.size());
    for (const Process& p : processes)
        out.push_back(to_value(p));
    return out;
}

// Same contract as process_list(): order and duplicates are kept, and no ids means an empty array.
json::Array string_list(const std::vector<std::string>& texts) {
    json::Array out;
    out.reserve(texts.size());
    for (const std::string& t : texts)
        out.emplace_back(t);
    return out;
}

// For keys that must be present even without a value: an absent member becomes null. Members whose
// key is to be left out are tested with `if` in the payload instead.
template <typename T>
json::Value optional_value(const std::optional<T>& member) {
    if (!member) return nullptr;
    return to_value(*member);
}

// Payload objects are built with their keys already ascending.
json::Object payload(const SessionEvent& event) {
    using E = SessionEvent;
    return std::visit(Overload{
                          [](const E::WindowCreated& k) {
                              // "label" comes first although the struct declares `window_id`
                              // first: keys go by alphabet, not by declaration. A new key has to
                              // be inserted at its sorted place.
                              return json::Object{{"label", k.label}, {"window_id", k.window_id}};
                          },
                          [](const E::WindowClosed& k) {
                              return json::Object{{"window_id", k.window_id}};
                          },
                          [](const E::WindowLabelChanged& k) {
                              return json::Object{{"label", k.label}, {"window_id", k.window_id}};
                          },
                          [](const E::ActiveWindowChanged& k) {
                              return json::Object{{"window_id", k.window_id}};
                          },
                          [](const E::BlockCreated& k) {
                              return json::Object{{"block_id", k.block_id}};
                          },
                          [](const E::BlockClosed& k) {
                              return json::Object{{"block_id", k.block_id}};
                          },
                          [](const E::SessionLabelChanged& k) {
                              return json::Object{{"label", k.label}};
                          },
                          [](const E::SessionViewChanged& k) {
                              return json::Object{{"revision", k.revision}};
                          },
                          [](const E::ClientConnected& k) {
                              // `connected_at` and `principal` are free-form JSON, so their own
                              // keys may come in any order and are sorted here.
                              // add_event_members() does no sorting itself, so a caller that uses
                              // it directly depends on this step.
                              return json::Object{{"client_id", k.client_id},
                                                  {"connected_at", k.connected_at.sorted()},
                                                  {"principal", k.principal.sorted()}};
                          },
                          [](const E::ClientDisconnected& k) {
                              return json::Object{{"client_id", k.client_id},
                                                  {"principal", k.principal.sorted()}};
                          },
                          [](const E::ClientConnectionChanged& k) {
                              return json::Object{{"client_id", k.client_id},
                                                  {"connection_state", k.connection_state},
                                                  {"principal", k.principal.sorted()}};
                          },
                          [](const E::CreatorChanged&) { return json::Object{}; },
                      },
                      event.kind);
}

// Terminal payloads mix two treatments of absent members: `owner` and `foreground` are written as
// null, while `error` and `shown` drop their key.
json::Object payload(const TerminalEvent& event) {
    using E = TerminalEvent;
    return std::visit(
        Overload{
            [](const E::ChildExited& k) {
                // Built step by step because "error" may be missing. It is set before "exit_code"
                // to keep the keys ascending in both cases.
                json::Object o;
                if (k.error) o.set("error", *k.error);
                o.set("exit_code", k.exit_code);
                return o;
            },
            [](const E::PwdChanged& k) {
                return json::Object{{"owner", optional_value(k.owner)}, {"pwd", k.pwd}};
            },
            [](const E::TitleChanged& k) {
                return json::Object{{"owner", optional_value(k.owner)}, {"title", k.title}};
            },
            [](const E::Bell&) { return json::Object{}; },
            [](const E::ProcessChanged& k) {
                // "ancestors" is an array even when there are none, whereas a missing foreground
                // process is null, so a reader can rely on all three keys.
                return json::Object{{"ancestors", process_list(k.ancestors)},
                                    {"foreground", optional_value(k.foreground)},
                                    {"generation", k.generation}};
            },
            [](const E::DesktopNotification& k) {
                return json::Object{{"body", k.body}, {"title", k.title}};
            },
            [](const E::ProgressReport& k) {
                return json::Object{{"progress", k.progress}, {"state", k.state}};
            },
            [](const E::ClipboardWritten& k) {
                return json::Object{{"text", k.text}};
            },
            [](const E::PreviewRequested& k) {
                return json::Object{{"path", k.path}};
            },
            [](const E::ProgramStatusChanged& k) {
                // The optional "shown" sorts between "record" and "turn", so the object is started
                // with three keys, then "shown" is added if present, then "turn". Moving "turn"
                // into the braces would break the order.
                json::Object o{
                    {"id", k.id}, {"reason", k.reason}, {"record", status::to_value(k.record)}};
                if (k.shown) o.set("shown", *k.shown);
                o.set("turn", k.turn);
                return o;
            },
            [](const E::ProgramStatusRemoved& k) {
                // Same pattern as the changed event above, with a list of ids in place of one id
                // and no record.
                json::Object o{{"ids", string_list(k.ids)}, {"reason", k.reason}};
                if (k.shown) o.set("shown", *k.shown);
                o.set("turn", k.turn);
                return o;
            },
        },
        event.kind);
}

// Server events have no session id outside the payload, so kinds about a session or client carry
// the identity inside it.
json::Object payload(const ServerEvent& event) {
    using E = ServerEvent;
    return std::visit(Overload{
                          [](const E::SessionCreated& k) {
                              return json::Object{{"session", to_value(k.session)}};
                          },
                          [](const E::SessionDestroyed& k) {
                              return json::Object{{"session_id", k.session_id}};
                          },
                          [](const E::ClientJoined& k) {
                              return json::Object{{"client", to_value(k.client)}};
                          },
                          [](const E::ClientLeft& k) {
                              return json::Object{{"client_id", k.client_id}};
                          },
                          [](const E::ClientChanged& k) {
                              return json::Object{{"client", to_value(k.client)}};
                          },
                          [](const E::KeymapChanged& k) {
                              return json::Object{{"generation", k.generation}, {"hash", k.hash}};
                          },
                          [](const E::HostsChanged& k) {
                              return json::Object{{"hash", k.hash}};
                          },
                          [](const E::TailscaleStatusChanged&) { return json::Object{}; },
                      },
                      event.kind);
}

// Indexed by the numeric value of Category, so the order must be that of the enumerators: 0 is
// "session", 1 is "terminal", 2 is "server".
constexpr std::array<std::string_view, 3> kCategoryNames = {"session", "terminal", "server"};
// The filter code holds its own copy of this prefix for comparing names. The two must stay equal,
// or filters by name stop matching terminal events.
constexpr std::string_view kTerminalPrefix = "terminal.";

}  // namespace

std::string_view category_name(Category category) {
    // There is no range check, so `category` must be one of the three enumerators.
    return kCategoryNames[static_cast<std::size_t>(category)];
}

std::string_view SessionEvent::json_name() const {
    return kind_name(kind);
}
std::string_view TerminalEvent::json_name() const {
    return kind_name(kind);
}
std::string_view ServerEvent::json_name() const {
    return kind_name(kind);
}

Category Event::category() const {
    // The variant's index is used directly as the enum value: a held OfTerminal has index 1, which
    // is Category::Terminal. Reordering either list alone would mislabel events.
    return static_cast<Category>(family.index());
}

// The result is a view into this event's strings, so it must not outlive the event or a change to
// it.
std::optional<std::string_view> Event::session_id() const {
    if (const auto* s = std::get_if<OfSession>(&family)) return s->session_id;
    if (const auto* t = std::get_if<OfTerminal>(&family)) return t->session_id;
    // Session and terminal events have returned by now, so the family is OfServer and std::get
    // finds it.
    const ServerEvent& server = std::get<OfServer>(family).event;
    if (const auto* c = std::get_if<ServerEvent::SessionCreated>(&server.kind)) {
        return c->session.session_id;
    }
    if (const auto* d = std::get_if<ServerEvent::SessionDestroyed>(&server.kind)) {
        return d->session_id;
    }
    // The remaining server kinds, such as client_joined or keymap_changed, concern no single
    // session.
    return std::nullopt;
}

// Looks at the family only. A block_created or block_closed event is a session event, so its block
// id is in the payload and is not reported here.
std::optional<std::string_view> Event::block_id() const {
    if (const auto* t = std::get_if<OfTerminal>(&family)) return t->block_id;
    return std::nullopt;
}

// The same name the written event carries under "type" or "name", taken from
// the kind directly rather than by writing the whole payload.
std::string Event::name() const {
    if (const auto* t = std::get_if<OfTerminal>(&family)) {
        std::string_view kind = t->event.json_name();
        std::string out;
        // Reserves the exact length so the two appends need one allocation at most: 9 characters
        // for the prefix and 4 for "bell" make 13.
        out.reserve(kTerminalPrefix.size() + kind.size());
        out += kTerminalPrefix;
        out += kind;
        return out;
    }
    if (const auto* s = std::get_if<OfSession>(&family)) return std::string(s->event.json_name());
    return std::string(std::get<OfServer>(family).event.json_name());
}

// Keys are set in reading order, not ascending, so a caller that needs sorted output sorts the
// finished object as to_value() does.
void add_event_members(const Event& event, json::Object& object) {
    object.set("category", category_name(event.category()));
    std::visit(Overload{
                   [&](const Event::OfSession& e) {
                       object.set("session_id", e.session_id);
                       object.set("type", e.event.json_name());
                       object.set("payload", payload(e.event));
                   },
                   [&](const Event::OfTerminal& e) {
                       object.set("session_id", e.session_id);
                       object.set("block_id", e.block_id);
                       object.set("creator_name", e.creator_name);
                       // Terminal events share this fixed "type", and the kind moves to "name".
                       // Session and server events put the kind in "type" and have no "name".
                       object.set("type", "block_event");
                       // The bare kind name, such as "bell"; the "terminal." prefix is added only
                       // by Event::name().
                       object.set("name", e.event.json_name());
                       object.set("payload", payload(e.event));
                   },
                   [&](const Event::OfServer& e) {
                       object.set("type", e.event.json_name());
                       object.set("payload", payload(e.event));
                   },
               },
               event.family);
}

json::Value to_value(const Event& event) {
    json::Object o;
    add_event_members(event, o);
    // Sorting comes after all keys are in. A session event, set as category, session_id, type,
    // payload, ends up as category, payload, session_id, type.
    return json::Value(std::move(o)).sorted();
}

}  // namespace events
