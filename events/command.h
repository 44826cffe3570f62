// A layout command: one request to change the shape of the model, as a client
// sends it in a "layout.command" request. Dispatcher::command applies it.
//
// The JSON form is one object tagged by "op":
//   {"op":"zoom","session":"default","block":"t1","enabled":true}
// Commands are only read, never written: whoever sends one builds the object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "events/fit.h"
#include "events/layout.h"
#include "events/remote_host.h"
#include "support/json/value.h"
#include "support/result.h"

namespace events {

struct Command {
    // Each variant's `op` is its tag; the members are its fields in the order
    // in which missing ones are reported. Ids and labels may be any text,
    // the empty string included: they are judged when the command is applied.
    struct Focus {
        static constexpr std::string_view op = "focus";
        std::string session;
        std::string block;
        friend bool operator==(const Focus&, const Focus&) = default;
    };
    struct Zoom {
        static constexpr std::string_view op = "zoom";
        std::string session;
        std::string block;
        bool enabled = false;  // false ends the zoom of the pane's tab
        friend bool operator==(const Zoom&, const Zoom&) = default;
    };
    struct Resize {
        static constexpr std::string_view op = "resize";
        std::string session;
        std::string window;
        std::vector<std::uint64_t> path;  // steps from the root: 0 = first, 1 = second
        double ratio = 0.5;               // the new share of the split's first child
        friend bool operator==(const Resize&, const Resize&) = default;
    };
    struct Close {
        static constexpr std::string_view op = "close";
        std::string session;
        std::string block;
        friend bool operator==(const Close&, const Close&) = default;
    };
    struct Swap {
        static constexpr std::string_view op = "swap";
        std::string session;
        std::string block;
        std::string with;
        friend bool operator==(const Swap&, const Swap&) = default;
    };
    struct Float {
        static constexpr std::string_view op = "float";
        std::string session;
        std::string block;
        std::optional<Frame> frame;  // none: the default placement
        friend bool operator==(const Float&, const Float&) = default;
    };
    struct Dock {
        static constexpr std::string_view op = "dock";
        std::string session;
        std::string block;
        std::string target;  // the docked pane beside which the block goes
        Axis axis = Axis::Horizontal;
        friend bool operator==(const Dock&, const Dock&) = default;
    };
    struct Hide {
        static constexpr std::string_view op = "hide";
        std::string session;
        std::string block;
        friend bool operator==(const Hide&, const Hide&) = default;
    };
    struct Label {
        static constexpr std::string_view op = "label";
        std::string session;
        std::optional<std::string> window;  // none: the workspace's own label
        std::string label;
        friend bool operator==(const Label&, const Label&) = default;
    };
    struct CreateSession {
        static constexpr std::string_view op = "create_session";
        std::string session;  // the new workspace's id, chosen by the sender
        std::string label;
        std::optional<RemoteHost> remote;  // none: a local workspace
        friend bool operator==(const CreateSession&, const CreateSession&) = default;
    };
    struct DestroySession {
        static constexpr std::string_view op = "destroy_session";
        std::string session;
        friend bool operator==(const DestroySession&, const DestroySession&) = default;
    };

    // The order is fixed: it is the order of the names in the reader's
    // unknown-variant message.
    using Op = std::variant<Focus, Zoom, Resize, Close, Swap, Float, Dock, Hide, Label,
                            CreateSession, DestroySession>;
    Op op;

    std::string_view op_name() const;
    friend bool operator==(const Command&, const Command&) = default;
};

// Reads a command from a JSON value already parsed: a document (members in
// source order, repeated keys kept) or a value form. Only the object form is
// accepted. The tag is judged first, wherever it stands, so a fault in "op"
// wins over any fault in the fields; a field given twice, a missing required
// field or a value of the wrong JSON type fails with the JSON reader's texts.
// Members that are not fields of the variant are skipped unseen.
Result<Command> read_command(const json::Value& value);

}  // namespace events
