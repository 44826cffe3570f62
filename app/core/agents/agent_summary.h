// The agent summary of the current workspace: the states of every status
// record of its tabs' panes, counted as needing attention, working and done.
#pragma once

#include <string>
#include <vector>

#include "app/core/agents/agent_family.h"
#include "app/core/client/event_snapshot.h"

namespace app {

// One entry per status record of the workspace's tabs, tab after tab and
// pane after pane; hidden panes and native subagents are not included.
// Empty without the workspace.
std::vector<std::string> sessionAgentStates(const SessionSnapshot* session, const PaneMetaLookup& meta);

struct AgentCounts {
    int attention = 0;  // "blocked" or "error"
    int working = 0;
    int done = 0;
    friend bool operator==(const AgentCounts&, const AgentCounts&) = default;
};

// Exact, case-sensitive words; other states are not counted.
AgentCounts countAgentStates(const std::vector<std::string>& states);

// The help texts of the summary's groups: "3 need attention", "1 working", "2 done".
std::string attentionHelp(int count);
std::string workingHelp(int count);
std::string doneHelp(int count);

}  // namespace app
