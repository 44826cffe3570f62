// Which agents work for which tab of a workspace: panes whose metadata names
// a pane of the tab as parent (and their descendants, generation by
// generation), the subagents without panes that those agents report, whether
// a tab holds nothing but agents of other tabs, and the name and branch an
// agent is shown with.
//
// Built afresh from the current tabs whenever a view needs it; it keeps no
// state between drawings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/panes/pane_meta.h"
#include "app/core/agents/program_status.h"
#include "app/core/workspace/tab.h"

namespace app {

// A subagent an agent reported as an "agent/…" record of its pane.
struct NativeAgent {
    std::string pane;  // the pane whose agent reported it
    std::string key;   // the record id, "agent/…"
    ProgramStatus record;

    // "<pane> <key>": lists of subagents are keyed by it.
    std::string id() const { return pane + " " + key; }

    friend bool operator==(const NativeAgent&, const NativeAgent&) = default;
};

// The metadata of any pane id; ids without metadata answer the default shell
// pane. The reference must stay valid while the family is used.
using PaneMetaLookup = std::function<const PaneMeta&(const std::string&)>;
// The git head text of a directory ("repo/branch"), or none.
using GitHeadLookup = std::function<std::optional<std::string>(const std::optional<std::string>&)>;

class AgentFamily {
  public:
    AgentFamily(std::vector<Tab> tabs, PaneMetaLookup meta);

    const std::vector<Tab>& tabs() const { return tabs_; }

    // The tab's agents: children first, then grandchildren, each generation
    // in order of start time, then pane id.
    std::vector<std::string> agents(const Tab& tab) const;
    // The subagents reported by the tab's own panes, then by its agents in
    // other tabs; exited panes and plain shells report none.
    std::vector<NativeAgent> natives(const Tab& tab) const;
    // The same with the tab's agents already gathered.
    std::vector<NativeAgent> natives(const Tab& tab, const std::vector<std::string>& agents) const;
    // Every pane of the tab is an agent of a pane in another tab.
    bool isNested(const Tab& tab) const;
    // The name shown for an agent: the first pane of a tab takes the tab's
    // label (without a leading "program: "); others their label or title.
    std::string label(const std::string& block) const;
    // The agent's branch: nothing when its head equals `besides` or it has
    // none; else its head without the repository folder.
    std::optional<std::string> branch(const std::string& block, const std::optional<std::string>& besides,
                                      const GitHeadLookup& heads) const;

  private:
    std::vector<Tab> tabs_;
    PaneMetaLookup meta_;
    // Every pane of every tab, to the index in tabs_ of the (last) tab holding it.
    std::unordered_map<std::string, std::size_t> tabOfPane_;
    // Pane ids of the family by their parent, for one pass per generation.
    std::unordered_map<std::string, std::vector<std::string>> children_;
};

// The text after the first ": " of a tab label when the part before it has
// no space ("claude: fix login" gives "fix login"); else the whole label.
std::string agentLabelFromTabLabel(const std::string& tabLabel);

}  // namespace app
