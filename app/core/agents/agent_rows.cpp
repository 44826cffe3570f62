/*
 * Turns pane metadata and subagent records into the words and numbers of agent rows and cards. A
 * subagent without a pane is wrapped in metadata of its own, so the functions that take a pane's
 * metadata can serve it too. Everything is computed from the arguments, with no state kept between
 * calls.
 */
#include "app/core/agents/agent_rows.h"

#include <algorithm>

namespace app {

AgentRowState agentRowState(const PaneMeta& meta) {
    // Tested first, so an ended pane reads "Exited" whatever status its records still carry.
    if (meta.ended) return {"Exited", std::nullopt};
    const std::optional<std::string> status = meta.status();
    if (!status) return {"Idle", std::nullopt};
    if (*status == "blocked") {
        // Any record in state "error" turns the label to "Failed", even one that is not the shown
        // record. The colour stays that of "blocked" either way.
        const bool failed = std::any_of(meta.statuses.begin(), meta.statuses.end(),
                                        [](const auto& entry) { return entry.second.state == "error"; });
        return {failed ? "Failed" : "Needs you", "blocked"};
    }
    if (*status == "working") return {"Working", "working"};
    if (*status == "completed") return {"Done", "done"};
    return {"Idle", std::nullopt};
}

PaneMeta nativeAgentMeta(const NativeAgent& agent, const Program& reportingProgram) {
    PaneMeta m;
    m.program = reportingProgram;
    m.title = "Shell";
    m.cwd = "~";
    m.statuses[""] = agent.record;
    // Must name the same id the record was stored under just above, or the record would not be the
    // shown one.
    m.shown = "";
    return m;
}

std::string nativeAgentLabel(const NativeAgent& agent) {
    return agent.record.title && !agent.record.title->empty() ? *agent.record.title : "Subagent";
}

std::string agentRowTooltip(const std::string& label, const PaneMeta& meta) {
    const ProgramStatus* shown = meta.record();
    if (shown && shown->msg && !shown->msg->empty()) return label + ": " + *shown->msg;
    return label;
}

std::string agentCountText(int count) {
    return count == 1 ? "1 agent" : std::to_string(count) + " agents";
}

AgentCardCounts agentCardCounts(const std::vector<std::string>& agents, const std::vector<NativeAgent>& natives,
                                const std::map<std::string, PaneMeta>& metas) {
    AgentCardCounts counts;
    counts.total = int(agents.size() + natives.size());
    for (const std::string& agent : agents) {
        auto it = metas.find(agent);
        // Panes are judged by their overall status, "completed", and subagents below by their
        // record's own word, "done". Two agents with one completed, plus one subagent that is
        // done, give 2 of 3.
        if (it != metas.end() && it->second.status() == std::optional<std::string>("completed")) ++counts.done;
    }
    for (const NativeAgent& native : natives)
        if (native.record.state == "done") ++counts.done;
    return counts;
}

std::string agentCardDoneText(const AgentCardCounts& counts) {
    return std::to_string(counts.done) + "/" + std::to_string(counts.total) + " done";
}

}  // namespace app
