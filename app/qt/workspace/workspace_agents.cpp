// What the agent views ask of the store: pane metadata without copies, the
// tabs of any workspace, a tab's task state and the current workspace's
// record states.
#include "app/core/agents/agent_summary.h"
#include "app/qt/workspace/workspace.h"

namespace app {

const PaneMeta& Workspace::metaRef(const std::string& block) const {
    static const PaneMeta fallback;
    auto it = metas_.find(block);
    return it == metas_.end() ? fallback : it->second;
}

PaneMetaLookup Workspace::metaLookup() const {
    return [this](const std::string& block) -> const PaneMeta& { return metaRef(block); };
}

std::vector<Tab> Workspace::tabs(const SessionSnapshot& session) {
    std::vector<Tab> out;
    out.reserve(session.windows.size());
    for (const WindowSnapshot& w : session.windows) out.push_back(Tab::from(w));
    return out;
}

TabTaskState Workspace::taskState(const Tab& tab) const { return app::taskState(tab, metaLookup()); }

std::vector<std::string> Workspace::sessionAgentStates() const {
    return app::sessionAgentStates(currentSession(), metaLookup());
}

}  // namespace app
