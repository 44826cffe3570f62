// What the agent cards and rows say: an agent's state label and the state
// whose colour it takes, the counts of a card, the metadata a native
// subagent is shown with, and the texts of counts and tooltips.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/agents/agent_family.h"
#include "app/core/panes/pane_meta.h"

namespace app {

struct AgentRowState {
    std::string label;  // "Exited", "Idle", "Failed", "Needs you", "Working", "Done"
    // The status colour's state word; none: the soft ink.
    std::optional<std::string> colour;
    friend bool operator==(const AgentRowState&, const AgentRowState&) = default;
};

AgentRowState agentRowState(const PaneMeta& meta);

// A native subagent shown like a pane: the reporting pane's program, its
// record as the only (shown) status record under the empty id.
PaneMeta nativeAgentMeta(const NativeAgent& agent, const Program& reportingProgram);
// The record's title when it has one, else "Subagent".
std::string nativeAgentLabel(const NativeAgent& agent);

// The label, then ": " and the shown record's message when it has one.
std::string agentRowTooltip(const std::string& label, const PaneMeta& meta);

// "1 agent", "0 agents", "3 agents".
std::string agentCountText(int count);

struct AgentCardCounts {
    int total = 0;
    int done = 0;
    friend bool operator==(const AgentCardCounts&, const AgentCardCounts&) = default;
};
// Agents whose status reads "completed" (one without metadata counts as not
// done) plus natives whose record is exactly "done".
AgentCardCounts agentCardCounts(const std::vector<std::string>& agents, const std::vector<NativeAgent>& natives,
                                const std::map<std::string, PaneMeta>& metas);
// "2/3 done".
std::string agentCardDoneText(const AgentCardCounts& counts);

}  // namespace app
