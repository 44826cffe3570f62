// The daemon's whole model at one point of its event stream: workspaces
// (sessions), their tabs (windows) and panes (blocks).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/client/block_snapshot.h"
#include "app/core/workspace/layout.h"
#include "app/core/workspace/remote_host.h"
#include "support/json/value.h"
#include "support/result.h"

namespace app {

struct FloatingPane {
    std::string blockID;
    std::vector<double> frame;  // x, y, width, height as fractions of the tab

    static Result<FloatingPane> read(const json::Value& value);
    json::Value toJson() const;

    friend bool operator==(const FloatingPane&, const FloatingPane&) = default;
};

struct WindowSnapshot {
    std::string windowID;
    std::string label;
    Layout layout;
    std::string selectedBlock;
    std::optional<std::string> zoomedBlock;
    std::optional<std::vector<FloatingPane>> floating;

    static Result<WindowSnapshot> read(const json::Value& value);
    json::Value toJson() const;
};

struct SessionSnapshot {
    std::string sessionID;
    std::string label;
    std::optional<RemoteHost> remote;
    std::uint64_t revision = 0;
    std::optional<std::string> activeWindow;
    std::vector<WindowSnapshot> windows;
    std::map<std::string, BlockSnapshot> blocks;
    std::optional<std::vector<std::string>> hidden;

    static Result<SessionSnapshot> read(const json::Value& value);
    json::Value toJson() const;
};

struct EventSnapshot {
    std::int64_t protocolVersion = 0;
    std::string instance;
    // The last event emitted before the snapshot; the next one is this plus one.
    std::uint64_t sequence = 0;
    std::map<std::string, SessionSnapshot> sessions;

    static Result<EventSnapshot> read(const json::Value& value);
    json::Value toJson() const;
};

}  // namespace app
