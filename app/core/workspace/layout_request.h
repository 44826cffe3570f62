// The bodies of the requests through which the store changes the daemon's
// model: layout commands ("layout.command" with an "op"), splits and new tabs.
// Field names and values are the daemon's; numbers go out as JSON numbers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/client/json_value.h"
#include "app/core/workspace/layout.h"
#include "app/core/workspace/remote_host.h"

namespace app::layout_request {

inline constexpr int kNewPaneCols = 80;
inline constexpr int kNewPaneRows = 24;
// The daemon refuses split ratios outside this range.
inline constexpr double kMinRatio = 0.05;
inline constexpr double kMaxRatio = 0.95;

// {"type": "layout.command", "command": fields}.
JSONValue::Object command(JSONValue::Object fields);

JSONValue::Object focus(const std::string& session, const std::string& block);
JSONValue::Object zoom(const std::string& session, const std::string& block, bool enabled);
JSONValue::Object floating(const std::string& session, const std::string& block,
                           const std::optional<std::vector<double>>& frame);
JSONValue::Object dock(const std::string& session, const std::string& block, const std::string& target, Axis axis);
JSONValue::Object hide(const std::string& session, const std::string& block);
JSONValue::Object close(const std::string& session, const std::string& block);
JSONValue::Object swap(const std::string& session, const std::string& block, const std::string& with);
// The ratio is clamped to the daemon's range; a ratio that is not a number
// goes out as the smallest.
JSONValue::Object resize(const std::string& session, const std::string& window, const std::vector<int>& path,
                         double ratio);
// Without a window the workspace itself is renamed.
JSONValue::Object label(const std::string& session, const std::optional<std::string>& window,
                        const std::string& label);
JSONValue::Object createSession(const std::string& session, const std::string& label,
                                const std::optional<RemoteHost>& remote);
JSONValue::Object destroySession(const std::string& session);

double clampedRatio(double ratio);

// {"type": "layout.split", …}: a new pane of 80 by 24 beside `block`.
JSONValue::Object split(const std::string& session, const std::string& block, Axis axis);
// {"type": "layout.tab", …}: a new tab labelled "SSH" in a remote workspace,
// "Shell" otherwise, started in `cwd` when one is given.
JSONValue::Object tab(const std::string& session, bool remote, const std::optional<std::string>& cwd);

}  // namespace app::layout_request
