// A workspace: its tabs, every pane it holds (docked, floating or hidden) and
// the remote host it may be bound to.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/block.h"
#include "events/remote_host.h"
#include "events/window.h"
#include "support/json/value.h"
#include "support/result.h"

namespace events {

struct Session {
    std::string session_id;
    std::string label;
    std::optional<RemoteHost> remote;  // new panes open on this host
    std::uint64_t revision = 0;        // counts the changes of the view
    std::optional<std::string> active_window;
    std::vector<Window> windows;  // in tab order
    // Every pane of the workspace by id, ordered by byte order ("t10" < "t2").
    std::map<std::string, Block> blocks;
    std::vector<std::string> hidden;  // open but in no tab, in hiding order

    friend bool operator==(const Session&, const Session&) = default;
};

// Value form (keys ascending) and compact text form (declaration order).
// "remote" and "hidden" are left out when absent or empty; "active_window" is
// null when absent.
json::Value to_value(const Session& session);
void write_text(const Session& session, std::string& out);

// Reads a workspace from a parsed document or value. A key repeated inside
// "blocks" keeps its later entry. Nothing of the model's invariants is
// checked: a stored workspace is taken as stored.
Result<Session> read_session(const json::Value& value);
// The same from JSON text; errors end with " at line N column M".
Result<Session> parse_session(std::string_view text);

}  // namespace events
