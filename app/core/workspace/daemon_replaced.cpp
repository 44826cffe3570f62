/*
 * Builds the notice by walking the old snapshot's sessions and collecting a name for each block
 * that was still running. A block can be reached twice, through its tab and through its session's
 * block map, so a set of ids seen keeps it from being listed again.
 */
#include "app/core/workspace/daemon_replaced.h"

#include <set>
#include <vector>

#include "app/core/agents/attention.h"
#include "app/core/workspace/tab.h"

namespace app {
std::string daemonReplacedNotice(const EventSnapshot& before, const std::map<std::string, PaneMeta>& metas) {
    std::vector<std::string> ended;
    std::set<std::string> seen;
    const auto add = [&](const SessionSnapshot& session, const std::string& block) {
        auto found = session.blocks.find(block);
        if (found == session.blocks.end() || !found->second.running || !seen.insert(block).second) return;
        auto meta = metas.find(block);
        // A pane without an entry in `metas` is still listed, described from a default PaneMeta.
        const PaneMeta& shown = meta == metas.end() ? PaneMeta{} : meta->second;
        ended.push_back(ranInPane(shown) + " " + shown.cwd);
    };
    for (const auto& [id, session] : before.sessions) {
        // Tabs go first to give the panes their on-screen order; the block map then adds the rest.
        for (const WindowSnapshot& window : session.windows)
            for (const std::string& block : Tab::from(window).panes()) add(session, block);
        // Hidden panes, and any the tabs do not hold.
        for (const auto& [block, record] : session.blocks) add(session, block);
    }
    std::string text = "The daemon restarted";
    if (ended.empty()) return text;
    text += " and the programs in " + std::to_string(ended.size()) + (ended.size() == 1 ? " pane" : " panes") +
            " ended: ";
    for (std::size_t i = 0; i < ended.size(); ++i) text += (i ? ", " : "") + ended[i];
    return text;
}

}  // namespace app
