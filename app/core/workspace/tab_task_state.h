// A tab's task state: whether any status record of its panes is working, and
// whether any is done. Drives a tab's spinner and its done dot.
#pragma once

#include <string>
#include <vector>

#include "app/core/agents/agent_family.h"
#include "app/core/workspace/tab.h"

namespace app {

struct TabTaskState {
    bool working = false;
    bool done = false;
    friend bool operator==(const TabTaskState&, const TabTaskState&) = default;
};

// Native subagent records are not included.
TabTaskState taskState(const Tab& tab, const PaneMetaLookup& meta);

// The tab strip's spinner: the tab's own work, or the shown status of one of
// its agent panes, or a native subagent's record, is "working".
bool tabSpins(const TabTaskState& state, const std::vector<std::string>& agents,
              const std::vector<NativeAgent>& natives, const PaneMetaLookup& meta);

}  // namespace app
