// The user-interface actions the app lets agents run through the daemon:
// their catalog, registered with the daemon, and the checking of one call's
// name and arguments. The arguments come from any program that can reach the
// daemon's socket, so nothing here trusts them: each is checked against the
// action's table entry, and the first problem is reported in words.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/core/client/json_value.h"
#include "support/result.h"

namespace app {

struct ClientAction {
    struct SelectWorkspace {
        std::string workspace;  // id, label or position
        friend bool operator==(const SelectWorkspace&, const SelectWorkspace&) = default;
    };
    struct SelectTab {
        std::string tab;  // position (1 is first) or id
        friend bool operator==(const SelectTab&, const SelectTab&) = default;
    };
    struct FocusPane {
        std::string pane;
        friend bool operator==(const FocusPane&, const FocusPane&) = default;
    };
    struct ZoomPane {
        std::optional<std::string> pane;  // none: the focused pane
        std::optional<bool> enabled;      // none: toggle
        friend bool operator==(const ZoomPane&, const ZoomPane&) = default;
    };
    struct OpenPreview {
        std::string path;  // absolute
        std::optional<std::string> pane;
        friend bool operator==(const OpenPreview&, const OpenPreview&) = default;
    };
    struct Font {
        std::optional<double> step;  // +1 bigger, -1 smaller, none: reset
        friend bool operator==(const Font&, const Font&) = default;
    };
    struct ToggleSidebar {
        friend bool operator==(const ToggleSidebar&, const ToggleSidebar&) = default;
    };

    std::variant<SelectWorkspace, SelectTab, FocusPane, ZoomPane, OpenPreview, Font, ToggleSidebar>
        value;
    friend bool operator==(const ClientAction&, const ClientAction&) = default;

    // One JSON object per action: "name", "title" and "args" (each argument
    // with "name", "type", "required" and "description"), in a fixed order.
    static const JSONValue::Array& catalog();

    // The call named `action` with `args` (empty when the call carried
    // none), or the error that says what is wrong with it.
    static Result<ClientAction> parse(const std::string& action, const JSONValue::Object& args);
};

}  // namespace app
