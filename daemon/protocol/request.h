// Requests: the protocol-2 half of the socket protocol (the hosts, layout,
// ui, push, server and events families and status.report). A request is a
// JSON object tagged by `type`; its `id` comes back in the reply.
//   {"type":"layout.tab","id":4,"session":"default","cols":80,"rows":24}
// Requests are only read here; what each one does lives with its family.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "events/command.h"
#include "events/filter.h"
#include "events/layout.h"
#include "events/remote_host.h"
#include "support/json/value.h"
#include "support/result.h"

namespace server {

// Every request type starts with one of these; frames whose `type` does not
// are terminal messages.
inline constexpr std::string_view kRequestPrefixes[] = {"events.", "layout.", "hosts.", "status.",
                                                        "server.", "ui.",     "push."};

// True when `type` begins with a request prefix.
bool is_request_type(std::string_view type);

struct Request {
    // Members in declared order, `id` first: the order in which missing ones
    // are found.
    struct HostsList {
        static constexpr std::string_view type = "hosts.list";
        std::uint64_t id = 0;
        friend bool operator==(const HostsList&, const HostsList&) = default;
    };
    struct HostsAdd {
        static constexpr std::string_view type = "hosts.add";
        std::uint64_t id = 0;
        events::RemoteHost host;
        friend bool operator==(const HostsAdd&, const HostsAdd&) = default;
    };
    struct HostsUpdate {
        static constexpr std::string_view type = "hosts.update";
        std::uint64_t id = 0;
        events::RemoteHost host;
        friend bool operator==(const HostsUpdate&, const HostsUpdate&) = default;
    };
    struct HostsTailnet {
        static constexpr std::string_view type = "hosts.tailnet";
        std::uint64_t id = 0;
        friend bool operator==(const HostsTailnet&, const HostsTailnet&) = default;
    };
    struct HostsVms {
        static constexpr std::string_view type = "hosts.vms";
        std::uint64_t id = 0;
        friend bool operator==(const HostsVms&, const HostsVms&) = default;
    };
    struct HostsRemove {
        static constexpr std::string_view type = "hosts.remove";
        std::uint64_t id = 0;
        std::string host_id;
        friend bool operator==(const HostsRemove&, const HostsRemove&) = default;
    };
    struct HostsService {
        static constexpr std::string_view type = "hosts.service";
        std::uint64_t id = 0;
        std::string host_id;
        bool enable = false;
        friend bool operator==(const HostsService&, const HostsService&) = default;
    };
    struct LayoutResume {
        static constexpr std::string_view type = "layout.resume";
        std::uint64_t id = 0;
        std::string block;
        std::string agent;
        std::string session;
        friend bool operator==(const LayoutResume&, const LayoutResume&) = default;
    };
    struct UiAppearance {
        static constexpr std::string_view type = "ui.appearance";
        std::uint64_t id = 0;
        std::optional<json::Value> appearance;  // null counts as absent
        friend bool operator==(const UiAppearance&, const UiAppearance&) = default;
    };
    struct UiPasteImage {
        static constexpr std::string_view type = "ui.paste_image";
        std::uint64_t id = 0;
        std::string data;
        friend bool operator==(const UiPasteImage&, const UiPasteImage&) = default;
    };
    struct UiActionsRegister {
        static constexpr std::string_view type = "ui.actions.register";
        std::uint64_t id = 0;
        std::string label;
        json::Array actions;
        friend bool operator==(const UiActionsRegister&, const UiActionsRegister&) = default;
    };
    struct UiActionsList {
        static constexpr std::string_view type = "ui.actions.list";
        std::uint64_t id = 0;
        friend bool operator==(const UiActionsList&, const UiActionsList&) = default;
    };
    struct UiActionsRun {
        static constexpr std::string_view type = "ui.actions.run";
        std::uint64_t id = 0;
        std::optional<std::string> client;
        std::string action;
        json::Object args;
        std::optional<std::uint64_t> timeout_ms;
        friend bool operator==(const UiActionsRun&, const UiActionsRun&) = default;
    };
    struct UiActionResult {
        static constexpr std::string_view type = "ui.action.result";
        std::optional<std::uint64_t> id;  // a result without id gets no reply
        std::uint64_t call = 0;
        bool ok = false;
        std::string message;
        friend bool operator==(const UiActionResult&, const UiActionResult&) = default;
    };
    struct PushRegister {
        static constexpr std::string_view type = "push.register";
        std::uint64_t id = 0;
        json::Value device;  // required, but null is a present value
        friend bool operator==(const PushRegister&, const PushRegister&) = default;
    };
    struct PushUnregister {
        static constexpr std::string_view type = "push.unregister";
        std::uint64_t id = 0;
        std::string token;
        friend bool operator==(const PushUnregister&, const PushUnregister&) = default;
    };
    struct PushList {
        static constexpr std::string_view type = "push.list";
        std::uint64_t id = 0;
        friend bool operator==(const PushList&, const PushList&) = default;
    };
    struct ServerStatus {
        static constexpr std::string_view type = "server.status";
        std::uint64_t id = 0;
        friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
    };
    struct ServerListen {
        static constexpr std::string_view type = "server.listen";
        std::uint64_t id = 0;
        bool enable = false;
        bool limit = true;
        std::optional<std::string> hostname;
        friend bool operator==(const ServerListen&, const ServerListen&) = default;
    };
    struct ServerLogout {
        static constexpr std::string_view type = "server.logout";
        std::uint64_t id = 0;
        friend bool operator==(const ServerLogout&, const ServerLogout&) = default;
    };
    struct Subscribe {
        static constexpr std::string_view type = "events.subscribe";
        std::uint64_t id = 0;
        std::string subscription;
        events::Filter filter;  // absent: matches what subscribe_all does
        friend bool operator==(const Subscribe&, const Subscribe&) = default;
    };
    struct SubscribeAll {
        static constexpr std::string_view type = "events.subscribe_all";
        std::uint64_t id = 0;
        std::string subscription;
        friend bool operator==(const SubscribeAll&, const SubscribeAll&) = default;
    };
    struct Unsubscribe {
        static constexpr std::string_view type = "events.unsubscribe";
        std::uint64_t id = 0;
        std::string subscription;
        friend bool operator==(const Unsubscribe&, const Unsubscribe&) = default;
    };
    struct Snapshot {
        static constexpr std::string_view type = "events.snapshot";
        std::uint64_t id = 0;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    struct Resync {
        static constexpr std::string_view type = "events.resync";
        std::uint64_t id = 0;
        std::string subscription;
        friend bool operator==(const Resync&, const Resync&) = default;
    };
    struct Layout {
        static constexpr std::string_view type = "layout.command";
        std::uint64_t id = 0;
        events::Command command;
        friend bool operator==(const Layout&, const Layout&) = default;
    };
    struct Tab {
        static constexpr std::string_view type = "layout.tab";
        std::uint64_t id = 0;
        std::string session;
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;
        std::optional<std::string> cwd;
        std::optional<std::vector<std::string>> command;
        std::string label = "Terminal";
        std::optional<std::string> parent;
        friend bool operator==(const Tab&, const Tab&) = default;
    };
    struct Split {
        static constexpr std::string_view type = "layout.split";
        std::uint64_t id = 0;
        std::string session;
        std::string block;
        events::Axis axis = events::Axis::Horizontal;
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;
        std::optional<std::string> cwd;
        std::optional<std::vector<std::string>> command;
        std::optional<std::string> parent;
        friend bool operator==(const Split&, const Split&) = default;
    };
    struct Preview {
        static constexpr std::string_view type = "layout.preview";
        std::uint64_t id = 0;
        std::string session;
        std::string block;
        std::string path;
        friend bool operator==(const Preview&, const Preview&) = default;
    };
    struct StatusReport {
        static constexpr std::string_view type = "status.report";
        std::uint64_t id = 0;
        std::string session;
        std::string block;
        std::string body;
        friend bool operator==(const StatusReport&, const StatusReport&) = default;
    };

    // The order is fixed: it is the order of the names in the decoder's
    // unknown-variant message.
    using Kind =
        std::variant<HostsList, HostsAdd, HostsUpdate, HostsTailnet, HostsVms, HostsRemove,
                     HostsService, LayoutResume, UiAppearance, UiPasteImage, UiActionsRegister,
                     UiActionsList, UiActionsRun, UiActionResult, PushRegister, PushUnregister,
                     PushList, ServerStatus, ServerListen, ServerLogout, Subscribe, SubscribeAll,
                     Unsubscribe, Snapshot, Resync, Layout, Tab, Split, Preview, StatusReport>;
    Kind kind;

    std::string_view type_name() const;
    // The decoded id; none only for a ui.action.result sent without one.
    std::optional<std::uint64_t> id() const;
    friend bool operator==(const Request&, const Request&) = default;
};

// Decodes a request object. Failures carry the texts the error reply sends,
// with JSON null called "null":
//   "unknown variant `x`, expected one of `hosts.list`, …, `status.report`",
//   "missing field `id`", "invalid type: floating point `1.0`, expected u64",
//   "invalid value: integer `70000`, expected u16".
// Members are judged in ascending key order, wrong values before absent ones;
// members a request does not have are skipped. Nested hosts, filters, layout
// commands and axes fail with their own readers' texts.
Result<Request> decode_request(const json::Value& frame);

}  // namespace server
