// What the two tab lists (the top bar's strip and the vertical sidebar)
// show: which tabs are listed, the dividers between them, a tab's title with
// its directory, and the lines of a sidebar entry.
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

// A line of a sidebar entry: under a tab's row, a status record (its pane
// and record id); in an agent card, an agent (its pane, no key) or a native
// subagent (the pane that reported it, and its key).
struct SidebarLine {
    std::string pane, key;
    friend bool operator==(const SidebarLine&, const SidebarLine&) = default;
};

// What fixes the height of a tab's sidebar entry: its kind and its lines.
struct SidebarShape {
    bool card = false;
    std::vector<SidebarLine> lines;
    friend bool operator==(const SidebarShape&, const SidebarShape&) = default;
};

// A tab with agents or native subagents is a card with a line for each;
// any other tab is a row with a line for every status record of its panes,
// in pane order and each pane's record order. A record keeps its line while
// it lives, whatever its state: an agent's turns never change an entry's
// height, only records, agents and tabs that come or go do.
SidebarShape sidebarShape(const Tab& tab, const std::vector<std::string>& agents,
                          const std::vector<NativeAgent>& natives, const PaneMetaLookup& meta);

// The sidebar's workspace header: the label, and " · " with the host name of
// a remote workspace.
std::string workspaceHeader(const SessionSnapshot& session);

}  // namespace app
