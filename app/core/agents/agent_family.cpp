/*
 * Works out which panes act as agents for a tab by following parent links between panes. The
 * constructor builds two indexes, pane to tab and parent to children, and the const methods read
 * them without changing them. The agents of a tab are gathered first, generation by generation,
 * and that list then feeds the search for subagents that have no pane. Names and branches are
 * worked out for one pane at a time from its tab and metadata.
 */
#include "app/core/agents/agent_family.h"

#include <algorithm>
#include <unordered_set>

namespace app {

AgentFamily::AgentFamily(std::vector<Tab> tabs, PaneMetaLookup meta) : tabs_(std::move(tabs)), meta_(std::move(meta)) {
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        for (const std::string& pane : tabs_[i].panes()) tabOfPane_[pane] = i;
    // Going through the index rather than the tabs lists a pane held by two tabs once under its
    // parent. The order of this map is unspecified, which is why agents() sorts each generation.
    // The parent itself need not be in any tab.
    for (const auto& [pane, tab] : tabOfPane_) {
        const PaneMeta& m = meta_(pane);
        if (m.parent) children_[*m.parent].push_back(pane);
    }
}

// Walks breadth first from the tab's panes. If t1 is in the tab, t2 (started 20) and t3 (started
// 10) are its children and t4 is a child of t2, the result is t3, t2, t4.
std::vector<std::string> AgentFamily::agents(const Tab& tab) const {
    std::vector<std::string> result;
    std::unordered_set<std::string> inResult;
    std::vector<std::string> frontier = tab.panes();
    // A pane without a start time counts as the earliest.
    struct Entry {
        double started;
        // Points into children_, not into the frontier, so it stays valid when the frontier is
        // cleared and refilled.
        const std::string* id;
    };
    std::vector<Entry> next;
    while (true) {
        next.clear();
        for (const std::string& parent : frontier) {
            auto it = children_.find(parent);
            if (it == children_.end()) continue;
            for (const std::string& child : it->second)
                if (!inResult.count(child))
                    next.push_back({meta_(child).started.value_or(-1e300), &child});
        }
        // A frontier that names one parent twice (a pane in the tab's layout
        // and its floating list) must not add its children twice.
        std::sort(next.begin(), next.end(), [](const Entry& a, const Entry& b) {
            return a.started != b.started ? a.started < b.started : *a.id < *b.id;
        });
        // unique drops only neighbours. Equal ids share one start time, so the sort has put them
        // side by side.
        next.erase(std::unique(next.begin(), next.end(), [](const Entry& a, const Entry& b) { return *a.id == *b.id; }),
                   next.end());
        if (next.empty()) return result;
        frontier.clear();
        for (const Entry& e : next) {
            result.push_back(*e.id);
            inResult.insert(*e.id);
            frontier.push_back(*e.id);
        }
    }
}

std::vector<NativeAgent> AgentFamily::natives(const Tab& tab) const { return natives(tab, agents(tab)); }

std::vector<NativeAgent> AgentFamily::natives(const Tab& tab, const std::vector<std::string>& agents) const {
    std::vector<std::string> panes = tab.panes();
    // Fixed before anything is appended, so each agent is compared with the tab's own panes only.
    // An agent that is one of them is not visited a second time.
    const std::size_t own = panes.size();
    for (const std::string& agent : agents)
        if (std::find(panes.begin(), panes.begin() + std::ptrdiff_t(own), agent) == panes.begin() + std::ptrdiff_t(own))
            panes.push_back(agent);
    std::vector<NativeAgent> out;
    for (const std::string& pane : panes) {
        const PaneMeta& m = meta_(pane);
        if (m.ended || m.program.kind() == Program::Kind::shell) continue;
        // The map is ordered by key already.
        for (const auto& [key, record] : m.subagents) {
            NativeAgent agent{pane, key, record};
            // Drops the six characters of "agent/", so "agent/t7" looks for a status record named
            // "t7". A non-empty title there replaces the one in the subagent's record.
            const std::string own = key.size() > 6 ? key.substr(6) : std::string();
            auto named = m.statuses.find(own);
            if (named != m.statuses.end() && named->second.title && !named->second.title->empty())
                agent.record.title = named->second.title;
            out.push_back(std::move(agent));
        }
    }
    return out;
}

bool AgentFamily::isNested(const Tab& tab) const {
    for (const std::string& pane : tab.panes()) {
        const PaneMeta& m = meta_(pane);
        if (!m.parent) return false;
        auto holder = tabOfPane_.find(*m.parent);
        // A parent that no tab holds does not make the tab nested, nor does a parent within the
        // same tab. One such pane settles the answer for the whole tab.
        if (holder == tabOfPane_.end()) return false;
        if (tabs_[holder->second].id == tab.id) return false;
    }
    return true;
}

std::string agentLabelFromTabLabel(const std::string& tabLabel) {
    const std::size_t colon = tabLabel.find(": ");
    if (colon == std::string::npos) return tabLabel;
    // A space before the colon marks ordinary text: "fix login: part 2" stays whole.
    if (tabLabel.substr(0, colon).find(' ') != std::string::npos) return tabLabel;
    return tabLabel.substr(colon + 2);
}

std::string AgentFamily::label(const std::string& block) const {
    auto holder = tabOfPane_.find(block);
    if (holder != tabOfPane_.end()) {
        const Tab& tab = tabs_[holder->second];
        const std::vector<std::string> layoutPanes = tab.layout.panes();
        // Only the first pane of the layout stands for its tab; a second pane or a floating one
        // goes by its own metadata.
        if (!layoutPanes.empty() && layoutPanes.front() == block) return agentLabelFromTabLabel(tab.label);
    }
    const PaneMeta& m = meta_(block);
    return m.label.value_or(m.title);
}

std::optional<std::string> AgentFamily::branch(const std::string& block, const std::optional<std::string>& besides,
                                               const GitHeadLookup& heads) const {
    const std::optional<std::string> head = heads(meta_(block).pwd);
    if (!head) return std::nullopt;
    // The whole head is compared, folder included, so the same branch name in another repository
    // is still shown.
    if (besides && *head == *besides) return std::nullopt;
    // At most two pieces: the repository folder, then the branch (which
    // may hold slashes itself).
    std::vector<std::string> pieces;
    const std::size_t slash = head->find('/');
    if (slash == std::string::npos) {
        pieces.push_back(*head);
    } else {
        pieces.push_back(head->substr(0, slash));
        pieces.push_back(head->substr(slash + 1));
    }
    std::erase_if(pieces, [](const std::string& p) { return p.empty(); });
    if (pieces.empty()) return std::nullopt;
    // "repo/feature/x" gives "feature/x" because only the first slash splits. "main" has no folder
    // and is returned as it is, and "repo/" gives "repo" once the empty piece is gone.
    return pieces.back();
}

}  // namespace app
