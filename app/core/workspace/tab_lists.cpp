/*
 * Works out what the tab strip and the sidebar show from the agent family, pane metadata and
 * status records. The strip and the sidebar filter nested tabs alike, except that the strip keeps
 * the selected one. Both return indices into `family.tabs()`, which hold only as long as that list
 * is unchanged.
 */
#include "app/core/workspace/tab_lists.h"

#include "app/core/agents/status_glyphs.h"

namespace app {

std::vector<int> stripTabs(const AgentFamily& family, int selected) {
    std::vector<int> out;
    const auto& tabs = family.tabs();
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (int(i) == selected || !family.isNested(tabs[i])) out.push_back(int(i));
    return out;
}

double stripDividerOpacity(const std::vector<int>& entries, std::size_t position, int selected) {
    // No divider stands before the first entry, and a position past the end is answered with 0
    // instead of being read.
    if (position == 0 || position >= entries.size()) return 0;
    // `selected` is a tab index, not a position. With entries 0, 2, 5 and tab 0 selected, position
    // 1 gives 0 and position 2 gives 0.12.
    return entries[position] == selected || entries[position - 1] == selected ? 0 : 0.12;
}

std::vector<int> sidebarTabs(const AgentFamily& family) {
    std::vector<int> out;
    const auto& tabs = family.tabs();
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (!family.isNested(tabs[i])) out.push_back(int(i));
    return out;
}

TabTitle tabTitle(const PaneMeta& focused) {
    TabTitle t;
    t.title = focused.label.value_or(focused.title);
    const std::string& cwd = focused.cwd;
    // The size check comes first so that the subtraction cannot wrap. "vim ~/src" ends with
    // "~/src", so no directory is added; an empty directory also counts as a match.
    const bool endsWith = t.title.size() >= cwd.size() && t.title.compare(t.title.size() - cwd.size(), cwd.size(), cwd) == 0;
    if (!endsWith) t.cwd = cwd;
    return t;
}

SidebarShape sidebarShape(const Tab& tab, const std::vector<std::string>& agents,
                          const std::vector<NativeAgent>& natives, const PaneMetaLookup& meta) {
    SidebarShape shape;
    shape.card = !agents.empty() || !natives.empty();
    // A card returns before any status record is looked at, and lists agents ahead of native
    // subagents.
    if (shape.card) {
        for (const std::string& agent : agents) shape.lines.push_back({agent, {}});
        for (const NativeAgent& native : natives) shape.lines.push_back({native.pane, native.key});
        return shape;
    }
    for (const std::string& pane : tab.panes())
        for (const StatusItem& item : statusItems(meta(pane))) shape.lines.push_back({pane, item.id});
    return shape;
}

std::string workspaceHeader(const SessionSnapshot& session) {
    if (!session.remote) return session.label;
    return session.label + " \u00B7 " + session.remote->hostname;
}

}  // namespace app
