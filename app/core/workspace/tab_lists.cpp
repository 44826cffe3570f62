#include "app/core/workspace/tab_lists.h"

namespace app {

std::vector<int> stripTabs(const AgentFamily& family, int selected) {
    std::vector<int> out;
    const auto& tabs = family.tabs();
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (int(i) == selected || !family.isNested(tabs[i])) out.push_back(int(i));
    return out;
}

double stripDividerOpacity(const std::vector<int>& entries, std::size_t position, int selected) {
    if (position == 0 || position >= entries.size()) return 0;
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
    const bool endsWith = t.title.size() >= cwd.size() && t.title.compare(t.title.size() - cwd.size(), cwd.size(), cwd) == 0;
    if (!endsWith) t.cwd = cwd;
    return t;
}

bool listedStatusLine(const StatusItem& item) {
    return !item.id.empty() || (item.record.title && !item.record.title->empty()) || item.record.state == "blocked" ||
           item.record.state == "error";
}

std::string workspaceHeader(const SessionSnapshot& session) {
    if (!session.remote) return session.label;
    return session.label + " \u00B7 " + session.remote->hostname;
}

}  // namespace app
