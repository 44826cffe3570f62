// What the two tab lists (the top bar's strip and the vertical sidebar)
// show: which tabs are listed, the dividers between them, a tab's title with
// its directory, and which status records get a line of their own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/agents/agent_family.h"
#include "app/core/panes/pane_meta.h"
#include "app/core/workspace/tab.h"

namespace app {

// Indices of the tabs the strip shows: the selected one always, the others
// unless nested in another tab's family.
std::vector<int> stripTabs(const AgentFamily& family, int selected);
// The divider before entry `position` (from 1 on) of the strip: hidden
// beside the selected tab, else 0.12.
double stripDividerOpacity(const std::vector<int>& entries, std::size_t position, int selected);

// Indices of the tabs a sidebar section lists: every tab not nested.
std::vector<int> sidebarTabs(const AgentFamily& family);

struct TabTitle {
    std::string title;                // the focused pane's label, else its title
    std::optional<std::string> cwd;   // shown after it unless the title ends with it
};
TabTitle tabTitle(const PaneMeta& focused);

// A record gets a line under the sidebar row when it has an id or a title,
// or reports "blocked" or "error"; a pane's plain report shows through the
// spinner and the done dot instead.
bool listedStatusLine(const StatusItem& item);

// The sidebar's workspace header: the label, and " · " with the host name of
// a remote workspace.
std::string workspaceHeader(const SessionSnapshot& session);

}  // namespace app
