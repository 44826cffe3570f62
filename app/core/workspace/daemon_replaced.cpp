#include "app/core/workspace/daemon_replaced.h"

#include <set>
#include <vector>

#include "app/core/agents/status_glyphs.h"
#include "app/core/workspace/tab.h"

namespace app {
namespace {

// The agent a status record names: its app's program, the app as written
// when it has no logo, else the record's id.
std::optional<std::string> reportingAgent(const std::string& id, const ProgramStatus& record) {
    if (record.app && !record.app->empty()) {
        const std::optional<Program> program = agentProgram(record.app);
        return program ? program->title() : *record.app;
    }
    if (!id.empty()) return id;
    return std::nullopt;
}

}  // namespace

std::string ranInPane(const PaneMeta& meta) {
    if (meta.program.kind() != Program::Kind::shell) return meta.program.title();
    // The record shown for the pane first, then the others in id order.
    if (const ProgramStatus* shown = meta.record())
        if (auto agent = reportingAgent(*meta.shown, *shown)) return *agent;
    for (const auto& [id, record] : meta.statuses)
        if (auto agent = reportingAgent(id, record)) return *agent;
    return meta.program.title();
}

std::string daemonReplacedNotice(const EventSnapshot& before, const std::map<std::string, PaneMeta>& metas) {
    std::vector<std::string> ended;
    std::set<std::string> seen;
    const auto add = [&](const SessionSnapshot& session, const std::string& block) {
        auto found = session.blocks.find(block);
        if (found == session.blocks.end() || !found->second.running || !seen.insert(block).second) return;
        auto meta = metas.find(block);
        const PaneMeta& shown = meta == metas.end() ? PaneMeta{} : meta->second;
        ended.push_back(ranInPane(shown) + " " + shown.cwd);
    };
    for (const auto& [id, session] : before.sessions) {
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
