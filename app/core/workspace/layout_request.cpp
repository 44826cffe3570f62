/*
 * Builds request bodies and sends nothing itself. Most changes are an "op" with its fields, which
 * command() wraps in an outer "layout.command" object. split and tab are message types of their
 * own, so their fields sit at the top level beside "type". Optional values are left out of the
 * body when absent, not sent as null.
 */
#include "app/core/workspace/layout_request.h"

#include <algorithm>
#include <cmath>

namespace app::layout_request {
namespace {

// Spells the axes as kAxisNames in layout.h does, so requests and the trees read back agree.
const char* axisName(Axis axis) { return axis == Axis::horizontal ? "horizontal" : "vertical"; }

}  // namespace

// Takes the fields by value so callers can move them in: focus on block "b" in session "s" becomes
// {"type": "layout.command", "command": {"op": "focus", "session": "s", "block": "b"}}.
JSONValue::Object command(JSONValue::Object fields) {
    return {{"type", "layout.command"}, {"command", std::move(fields)}};
}

JSONValue::Object focus(const std::string& session, const std::string& block) {
    return command({{"op", "focus"}, {"session", session}, {"block", block}});
}

JSONValue::Object zoom(const std::string& session, const std::string& block, bool enabled) {
    return command({{"op", "zoom"}, {"session", session}, {"block", block}, {"enabled", enabled}});
}

JSONValue::Object floating(const std::string& session, const std::string& block,
                           const std::optional<std::vector<double>>& frame) {
    JSONValue::Object fields{{"op", "float"}, {"session", session}, {"block", block}};
    // No frame means no "frame" key, while an empty list still goes out as an empty array. The
    // count of numbers is not checked here.
    if (frame) {
        JSONValue::Array numbers;
        for (double d : *frame) numbers.emplace_back(d);
        fields["frame"] = std::move(numbers);
    }
    return command(std::move(fields));
}

// `block` is the pane being docked and `target` is the other pane named in the request; swapping
// the two arguments would compile but ask for something else.
JSONValue::Object dock(const std::string& session, const std::string& block, const std::string& target, Axis axis) {
    return command(
        {{"op", "dock"}, {"session", session}, {"block", block}, {"target", target}, {"axis", axisName(axis)}});
}

JSONValue::Object hide(const std::string& session, const std::string& block) {
    return command({{"op", "hide"}, {"session", session}, {"block", block}});
}

// Has the same fields as hide, so "op" alone tells the two requests apart.
JSONValue::Object close(const std::string& session, const std::string& block) {
    return command({{"op", "close"}, {"session", session}, {"block", block}});
}

JSONValue::Object swap(const std::string& session, const std::string& block, const std::string& with) {
    return command({{"op", "swap"}, {"session", session}, {"block", block}, {"with", with}});
}

double clampedRatio(double ratio) {
    // Tested first because comparisons with NaN are false, so std::clamp would hand it back
    // unchanged. Otherwise 0.01 becomes 0.05, 1.2 becomes 0.95 and 0.5 stays.
    if (std::isnan(ratio)) return kMinRatio;
    return std::clamp(ratio, kMinRatio, kMaxRatio);
}

JSONValue::Object resize(const std::string& session, const std::string& window, const std::vector<int>& path,
                         double ratio) {
    // The steps keep their order, and an empty path is sent as an empty array.
    JSONValue::Array steps;
    for (int step : path) steps.emplace_back(step);
    return command({{"op", "resize"},
                    {"session", session},
                    {"window", window},
                    {"path", std::move(steps)},
                    {"ratio", clampedRatio(ratio)}});
}

JSONValue::Object label(const std::string& session, const std::optional<std::string>& window,
                        const std::string& label) {
    JSONValue::Object fields{{"op", "label"}, {"session", session}, {"label", label}};
    // The key's presence is what separates renaming a tab from renaming the workspace, so an empty
    // window id would still count as a window.
    if (window) fields["window"] = *window;
    return command(std::move(fields));
}

JSONValue::Object createSession(const std::string& session, const std::string& label,
                                const std::optional<RemoteHost>& remote) {
    JSONValue::Object fields{{"op", "create_session"}, {"session", session}, {"label", label}};
    // Only a remote session carries this key; the host supplies its own wire form.
    if (remote) fields["remote"] = remote->wire();
    return command(std::move(fields));
}

JSONValue::Object destroySession(const std::string& session) {
    return command({{"op", "destroy_session"}, {"session", session}});
}

// Not passed through command(): this body has its own type and carries the new pane's starting
// size.
JSONValue::Object split(const std::string& session, const std::string& block, Axis axis) {
    return {{"type", "layout.split"}, {"session", session},     {"block", block},
            {"axis", axisName(axis)}, {"cols", kNewPaneCols}, {"rows", kNewPaneRows}};
}

JSONValue::Object tab(const std::string& session, bool remote, const std::optional<std::string>& cwd) {
    JSONValue::Object body{{"type", "layout.tab"}, {"session", session},     {"label", remote ? "SSH" : "Shell"},
                           {"cols", kNewPaneCols}, {"rows", kNewPaneRows}};
    // Tests only whether a folder was given, so an empty string would be sent as it is.
    if (cwd) body["cwd"] = *cwd;
    return body;
}

}  // namespace app::layout_request
