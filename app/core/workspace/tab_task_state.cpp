/*
 * Reduces the status records of a tab's panes to two flags, then combines them with its agents and
 * native subagents to decide on the spinner.
 */
#include "app/core/workspace/tab_task_state.h"

namespace app {

TabTaskState taskState(const Tab& tab, const PaneMetaLookup& meta) {
    TabTaskState state;
    for (const std::string& pane : tab.panes())
        for (const auto& [id, record] : meta(pane).statuses) {
            // The flags are independent: one record working and another done sets both.
            if (record.state == "working") state.working = true;
            if (record.state == "done") state.done = true;
        }
    return state;
}

bool tabSpins(const TabTaskState& state, const std::vector<std::string>& agents,
              const std::vector<NativeAgent>& natives, const PaneMetaLookup& meta) {
    // The tab's own work settles it, so the agents' metadata is looked up only when needed.
    if (state.working) return true;
    for (const std::string& agent : agents)
        if (meta(agent).status() == std::optional<std::string>("working")) return true;
    for (const NativeAgent& native : natives)
        if (native.record.state == "working") return true;
    return false;
}

}  // namespace app
