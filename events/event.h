// The events that describe every change to the daemon's model: one event
// family (session, terminal or server) holding one kind with its members.
// Plain values; the JSON value form and the name are pure functions of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "events/client.h"
#include "events/owner.h"
#include "events/process.h"
#include "events/session_info.h"
#include "events/status_record.h"
#include "support/json/value.h"

namespace events {

// The values 0, 1 and 2 double as the index into Event::family and into the table behind
// category_name(). A new family has to be added at the same position in all three.
enum class Category { Session, Terminal, Server };

// "session", "terminal", "server".
std::string_view category_name(Category category);

// The marker every terminal event holds; written "block_event".
struct BlockEventType {
    // With no members, two markers are equal in every case, so the marker never decides a
    // comparison of terminal events.
    friend bool operator==(BlockEventType, BlockEventType) = default;
};

// Kinds about one workspace. Each kind's `json_name` is its JSON name; the
// members are its payload, in order.
struct SessionEvent {
    // Session kinds do not repeat the session id; it is held beside the event in Event::OfSession.
    struct WindowCreated {
        static constexpr std::string_view json_name = "window_created";
        std::string window_id;
        // Written before "window_id" in JSON, since payload keys are sorted and do not follow this
        // declaration order.
        std::string label;
        friend bool operator==(const WindowCreated&, const WindowCreated&) = default;
    };
    // Carries the id alone, so a reader that wants the label must have kept it from an earlier
    // event.
    struct WindowClosed {
        static constexpr std::string_view json_name = "window_closed";
        std::string window_id;
        friend bool operator==(const WindowClosed&, const WindowClosed&) = default;
    };
    // Same members as WindowCreated, so only `json_name` tells the two apart once written. There
    // is one label and no record of a previous one.
    struct WindowLabelChanged {
        static constexpr std::string_view json_name = "window_label_changed";
        std::string window_id;
        std::string label;
        friend bool operator==(const WindowLabelChanged&, const WindowLabelChanged&) = default;
    };
    // Names one window only; the window that was active before is not part of the event.
    struct ActiveWindowChanged {
        static constexpr std::string_view json_name = "active_window_changed";
        std::string window_id;
        friend bool operator==(const ActiveWindowChanged&, const ActiveWindowChanged&) = default;
    };
    // Although it names a block, this is a session event: Event::block_id() gives nothing for it,
    // and a filter with `block` set does not match it. The same holds for BlockClosed.
    struct BlockCreated {
        static constexpr std::string_view json_name = "block_created";
        std::string block_id;
        friend bool operator==(const BlockCreated&, const BlockCreated&) = default;
    };
    struct BlockClosed {
        static constexpr std::string_view json_name = "block_closed";
        std::string block_id;
        friend bool operator==(const BlockClosed&, const BlockClosed&) = default;
    };
    // The payload is just the label. Which session it belongs to is read from the "session_id" key
    // next to the payload.
    struct SessionLabelChanged {
        static constexpr std::string_view json_name = "session_label_changed";
        std::string label;
        friend bool operator==(const SessionLabelChanged&, const SessionLabelChanged&) = default;
    };
    struct SessionViewChanged {
        static constexpr std::string_view json_name = "session_view_changed";
        // Starts at 0 so a default-made event has a defined value. The event carries the number
        // only, not the view itself.
        std::uint64_t revision = 0;
        friend bool operator==(const SessionViewChanged&, const SessionViewChanged&) = default;
    };
    // The four kinds below are published by nothing today; their forms are
    // kept so that clients reading them stay in step.
    struct ClientConnected {
        static constexpr std::string_view json_name = "client_connected";
        std::string client_id;
        // Kept as raw JSON, with no structure checked here. Its keys are sorted when the payload
        // is written, but this member keeps the order it was given.
        json::Value principal;
        json::Value connected_at;
        friend bool operator==(const ClientConnected&, const ClientConnected&) = default;
    };
    struct ClientDisconnected {
        static constexpr std::string_view json_name = "client_disconnected";
        std::string client_id;
        json::Value principal;
        friend bool operator==(const ClientDisconnected&, const ClientDisconnected&) = default;
    };
    struct ClientConnectionChanged {
        static constexpr std::string_view json_name = "client_connection_changed";
        std::string client_id;
        json::Value principal;
        // Free text at this level: no set of permitted states is enforced when it is stored or
        // written.
        std::string connection_state;
        friend bool operator==(const ClientConnectionChanged&,
                               const ClientConnectionChanged&) = default;
    };
    // Has no members, so its payload is an empty object and two such events are equal.
    struct CreatorChanged {
        static constexpr std::string_view json_name = "creator_changed";
        friend bool operator==(const CreatorChanged&, const CreatorChanged&) = default;
    };

    using Kind =
        std::variant<WindowCreated, WindowClosed, WindowLabelChanged, ActiveWindowChanged,
                     BlockCreated, BlockClosed, SessionLabelChanged, SessionViewChanged,
                     ClientConnected, ClientDisconnected, ClientConnectionChanged, CreatorChanged>;
    // A default-made SessionEvent holds the first alternative, a WindowCreated with empty strings,
    // so set the kind before publishing one.
    Kind kind;

    // Follows the kind now held; there is no separate name field that could disagree with it.
    std::string_view json_name() const;
    friend bool operator==(const SessionEvent&, const SessionEvent&) = default;
};

// Kinds about one pane.
struct TerminalEvent {
    // The two members are independent: the type permits both, either or neither. With neither, the
    // payload still has "exit_code", as null.
    struct ChildExited {
        static constexpr std::string_view json_name = "child_exited";
        std::optional<std::int32_t> exit_code;  // null when absent
        std::optional<std::string> error;       // left out when absent
        friend bool operator==(const ChildExited&, const ChildExited&) = default;
    };
    struct PwdChanged {
        static constexpr std::string_view json_name = "pwd_changed";
        std::string pwd;
        // Absent is written as "owner": null, so the key is there either way, unlike `error`
        // above.
        std::optional<Owner> owner;
        friend bool operator==(const PwdChanged&, const PwdChanged&) = default;
    };
    struct TitleChanged {
        static constexpr std::string_view json_name = "title_changed";
        std::string title;
        // Treated like the owner of PwdChanged: null in JSON when absent.
        std::optional<Owner> owner;
        friend bool operator==(const TitleChanged&, const TitleChanged&) = default;
    };
    // The event itself is the whole message; the payload is an empty object.
    struct Bell {
        static constexpr std::string_view json_name = "bell";
        friend bool operator==(const Bell&, const Bell&) = default;
    };
    struct ProcessChanged {
        static constexpr std::string_view json_name = "process_changed";
        std::uint64_t generation = 0;
        // Absent is written as null, which differs from a process with empty fields.
        std::optional<Process> foreground;
        // The order is kept in JSON and counts in comparison, so the same processes in another
        // order make a different event.
        std::vector<Process> ancestors;
        friend bool operator==(const ProcessChanged&, const ProcessChanged&) = default;
    };
    struct DesktopNotification {
        static constexpr std::string_view json_name = "desktop_notification";
        std::string title;
        std::string body;
        friend bool operator==(const DesktopNotification&, const DesktopNotification&) = default;
    };
    struct ProgressReport {
        static constexpr std::string_view json_name = "progress_report";
        std::uint8_t state = 0;
        // Absent and 0 are different values and compare unequal, so 0 must not be used to mean
        // that no progress was given.
        std::optional<std::uint8_t> progress;
        friend bool operator==(const ProgressReport&, const ProgressReport&) = default;
    };
    // The text is carried whole in the event and copied into the payload, so its size adds
    // directly to what is written.
    struct ClipboardWritten {
        static constexpr std::string_view json_name = "clipboard_written";
        std::string text;
        friend bool operator==(const ClipboardWritten&, const ClipboardWritten&) = default;
    };
    // Holds the path as text only; neither the type nor its JSON form looks at the file system.
    struct PreviewRequested {
        static constexpr std::string_view json_name = "preview_requested";
        std::string path;
        friend bool operator==(const PreviewRequested&, const PreviewRequested&) = default;
    };
    struct ProgramStatusChanged {
        static constexpr std::string_view json_name = "program_status_changed";
        std::string id;
        // Written by status::to_value() as a nested value under "record", not merged into the
        // payload's own keys.
        status::Record record;
        std::string reason;
        std::uint64_t turn = 0;
        std::optional<std::string> shown;  // left out when absent
        friend bool operator==(const ProgramStatusChanged&, const ProgramStatusChanged&) = default;
    };
    struct ProgramStatusRemoved {
        static constexpr std::string_view json_name = "program_status_removed";
        // One event can cover several ids. Their order is kept, and an empty list is written as
        // [], not left out.
        std::vector<std::string> ids;
        std::string reason;
        std::uint64_t turn = 0;
        std::optional<std::string> shown;  // left out when absent
        friend bool operator==(const ProgramStatusRemoved&, const ProgramStatusRemoved&) = default;
    };

    using Kind = std::variant<ChildExited, PwdChanged, TitleChanged, Bell, ProcessChanged,
                              DesktopNotification, ProgressReport, ClipboardWritten,
                              PreviewRequested, ProgramStatusChanged, ProgramStatusRemoved>;
    Kind kind;

    std::string_view json_name() const;
    friend bool operator==(const TerminalEvent&, const TerminalEvent&) = default;
};

// Kinds about the daemon as a whole.
struct ServerEvent {
    // Event::session_id() reads the id out of `session`, so a filter on a session also matches the
    // event that creates it.
    struct SessionCreated {
        static constexpr std::string_view json_name = "session_created";
        SessionInfo session;
        friend bool operator==(const SessionCreated&, const SessionCreated&) = default;
    };
    struct SessionDestroyed {
        static constexpr std::string_view json_name = "session_destroyed";
        // The only place the id is held, since OfServer has none. Event::session_id() looks here,
        // and "session_id" appears inside the payload rather than beside it.
        std::string session_id;
        friend bool operator==(const SessionDestroyed&, const SessionDestroyed&) = default;
    };
    // Carries the full client, while ClientLeft has only the id. Neither is found by a filter with
    // `session` set, since Event::session_id() returns nothing for them.
    struct ClientJoined {
        static constexpr std::string_view json_name = "client_joined";
        Client client;
        friend bool operator==(const ClientJoined&, const ClientJoined&) = default;
    };
    struct ClientLeft {
        static constexpr std::string_view json_name = "client_left";
        std::string client_id;
        friend bool operator==(const ClientLeft&, const ClientLeft&) = default;
    };
    // The payload has the same shape as that of ClientJoined, so a reader must use "type" to tell
    // a change from an arrival.
    struct ClientChanged {
        static constexpr std::string_view json_name = "client_changed";
        Client client;
        friend bool operator==(const ClientChanged&, const ClientChanged&) = default;
    };
    struct KeymapChanged {
        static constexpr std::string_view json_name = "keymap_changed";
        // Written together with `hash`, and both count in comparison: equal hashes with different
        // generations make unequal events.
        std::uint64_t generation = 0;
        std::string hash;
        friend bool operator==(const KeymapChanged&, const KeymapChanged&) = default;
    };
    struct HostsChanged {
        static constexpr std::string_view json_name = "hosts_changed";
        std::string hash;  // identifies the saved hosts' content
        friend bool operator==(const HostsChanged&, const HostsChanged&) = default;
    };
    // Says only that something changed. The payload is empty, so the new status has to be obtained
    // elsewhere.
    struct TailscaleStatusChanged {
        static constexpr std::string_view json_name = "tailscale_status_changed";
        friend bool operator==(const TailscaleStatusChanged&,
                               const TailscaleStatusChanged&) = default;
    };

    using Kind = std::variant<SessionCreated, SessionDestroyed, ClientJoined, ClientLeft,
                              ClientChanged, KeymapChanged, HostsChanged, TailscaleStatusChanged>;
    // The default is SessionCreated, the first alternative; moving the alternatives around would
    // change what a default-made event means.
    Kind kind;

    std::string_view json_name() const;
    friend bool operator==(const ServerEvent&, const ServerEvent&) = default;
};

// One model change.
struct Event {
    // Keeps the session id outside the event, so it can be read and filtered without looking at
    // the kind.
    struct OfSession {
        std::string session_id;
        SessionEvent event;
        friend bool operator==(const OfSession&, const OfSession&) = default;
    };
    // The only family with a block id and a creator name. All three strings are written beside the
    // payload, not inside it.
    struct OfTerminal {
        std::string session_id;
        std::string block_id;
        std::string creator_name;
        // Holds no data. The writer puts the literal "block_event" in the JSON without reading
        // this member.
        BlockEventType type;
        TerminalEvent event;
        friend bool operator==(const OfTerminal&, const OfTerminal&) = default;
    };
    // Has no ids of its own; the few kinds that concern a session or client keep them in their
    // members.
    struct OfServer {
        ServerEvent event;
        friend bool operator==(const OfServer&, const OfServer&) = default;
    };

    // The order must match Category, because category() converts the index of the held alternative
    // straight to the enum.
    std::variant<OfSession, OfTerminal, OfServer> family;

    // Derived from `family` on each call, so it cannot fall out of step with the event that is
    // held.
    Category category() const;
    // The workspace the event concerns: that of a session or terminal event,
    // of session_created and session_destroyed; none for other server events.
    std::optional<std::string_view> session_id() const;
    // The pane of a terminal event; none otherwise.
    std::optional<std::string_view> block_id() const;

    // The kind's JSON name, with "terminal." in front for terminal events
    // only: "terminal.bell", "window_created", "session_created".
    std::string name() const;

    // Two events are equal when they hold the same family and kind and the members match,
    // including the ids beside the kind.
    friend bool operator==(const Event&, const Event&) = default;
};

// The event's keys without an envelope, keys ascending: "category",
// "session_id" and "block_id" where the family has them, "creator_name",
// "type" (the kind's name, or "block_event" for terminal events), "name"
// (terminal events) and "payload", always an object.
json::Value to_value(const Event& event);

// Adds the event's keys to `object`; the envelope shares them.
void add_event_members(const Event& event, json::Object& object);

}  // namespace events
