/*
 * Flattens a workspace into the state words of its panes' status records, then sorts those words
 * into three counts. The two steps are joined only by the list of words, so counting knows nothing
 * of panes or tabs.
 */
#include "app/core/agents/agent_summary.h"

#include "app/core/workspace/tab.h"

namespace app {

std::vector<std::string> sessionAgentStates(const SessionSnapshot* session, const PaneMetaLookup& meta) {
    std::vector<std::string> states;
    if (!session) return states;
    for (const WindowSnapshot& window : session->windows)
        for (const std::string& pane : Tab::from(window).panes())
            for (const auto& [id, record] : meta(pane).statuses) states.push_back(record.state);
    return states;
}

AgentCounts countAgentStates(const std::vector<std::string>& states) {
    AgentCounts counts;
    for (const std::string& s : states) {
        if (s == "blocked" || s == "error") ++counts.attention;
        else if (s == "working") ++counts.working;
        else if (s == "done") ++counts.done;
    }
    return counts;
}

std::string attentionHelp(int count) { return std::to_string(count) + " need attention"; }
std::string workingHelp(int count) { return std::to_string(count) + " working"; }
std::string doneHelp(int count) { return std::to_string(count) + " done"; }

}  // namespace app
