// What the store keeps of each pane for the views (header, tab strip,
// sidebar, agent overview) and for the attention logic.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/core/client/event_snapshot.h"
#include "app/core/agents/program.h"
#include "app/core/agents/program_status.h"

namespace app {

struct PaneMeta {
    Program program = Program(Program::Kind::shell);
    std::string title = "Shell";
    std::string cwd = "~";
    std::optional<std::string> pwd;
    std::optional<std::string> label;
    std::optional<std::string> ended;
    std::map<std::string, ProgramStatus> statuses;
    std::optional<std::string> parent;
    std::optional<double> started;  // seconds since 1970
    std::map<std::string, ProgramStatus> subagents;
    std::optional<std::string> shown;
    // The name of the pane's foreground process as the daemon reported it.
    std::optional<std::string> foreground;

    // The shown record's state, "done" read as "completed" and "error" as
    // "blocked"; none when the shown id names no record of `statuses`.
    std::optional<std::string> status() const;
    const ProgramStatus* record() const;
    bool waitingForPermission() const;

    friend bool operator==(const PaneMeta&, const PaneMeta&) = default;
};

// "agent/…" records belong to subagents, never to the pane's own statuses.
bool isSubagentRecord(const std::string& id);

// A path for display: a file URL read as its path, the home folder as ~.
std::string displayPath(const std::optional<std::string>& path, const std::string& home);
// The path of a file URL, else the text unchanged.
std::string plainPath(const std::string& path);

// The program a remote pane shows when nothing recognised runs in it.
Program remoteShell(const std::optional<RemoteHost>& remote);

// A pane's metadata rebuilt from its block; only `label` (and `title`, when
// the block has none) survive from `base`.
PaneMeta paneMeta(const BlockSnapshot& block, const SessionSnapshot& session, const PaneMeta& base,
                  const std::string& home);

struct StatusItem {
    std::string id;
    ProgramStatus record;

    std::string stateLabel() const;
    std::string label(const std::string& fallback) const;
};

}  // namespace app
