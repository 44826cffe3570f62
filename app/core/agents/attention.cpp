#include "app/core/agents/attention.h"

#include "app/core/workspace/tab.h"

namespace app {

Notification notificationFor(const std::string& pane, const PaneMeta& meta, const std::string& workspace,
                             const std::optional<std::string>& tab) {
    const ProgramStatus* record = meta.record();
    const char* word = meta.status() == std::optional<std::string>("completed") ? "finished"
                       : record && record->state == "error"                     ? "failed"
                                                                                : "needs you";
    Notification n;
    n.pane = pane;
    n.title = meta.program.title() + " " + word;
    n.subtitle = tab ? workspace + " \u00B7 " + *tab : workspace;
    n.body = record && record->msg ? *record->msg : meta.title;
    n.permission = meta.waitingForPermission();
    n.record = meta.shown;
    if (record) n.message = record->msg;
    return n;
}

std::optional<std::string> knownStatus(const std::map<std::string, PaneMeta>& metas, const std::string& pane) {
    auto it = metas.find(pane);
    return it == metas.end() ? std::nullopt : it->second.status();
}

bool turnedBlockedOrDone(const std::optional<std::string>& before,
                         const std::optional<std::string>& after) {
    const bool tells = after == std::optional<std::string>("blocked") ||
                       after == std::optional<std::string>("completed");
    return tells && before != after;
}

std::vector<std::string> panesTurnedBlockedOrDone(const std::map<std::string, PaneMeta>& before,
                                                  const std::map<std::string, PaneMeta>& after) {
    std::vector<std::string> out;
    for (const auto& [pane, meta] : after)
        if (turnedBlockedOrDone(knownStatus(before, pane), meta.status())) out.push_back(pane);
    return out;
}

bool answersPendingPrompt(const PaneMeta* meta, const PermissionAnswer& answer) {
    if (!meta || !meta->waitingForPermission()) return false;
    const ProgramStatus* record = meta->record();
    return meta->shown == answer.record && record && record->msg == answer.message;
}

std::vector<std::string> panesInDisplayOrder(const std::vector<const SessionSnapshot*>& ordered) {
    std::vector<std::string> out;
    for (const SessionSnapshot* s : ordered) {
        for (const WindowSnapshot& w : s->windows)
            for (std::string& pane : Tab::from(w).panes()) out.push_back(std::move(pane));
        if (s->hidden) out.insert(out.end(), s->hidden->begin(), s->hidden->end());
    }
    return out;
}

std::vector<std::string> panesNeedingYou(const std::vector<const SessionSnapshot*>& ordered,
                                         const std::map<std::string, PaneMeta>& metas) {
    std::vector<std::string> blocked, completed;
    for (std::string& pane : panesInDisplayOrder(ordered)) {
        const std::optional<std::string> status = knownStatus(metas, pane);
        if (status == std::optional<std::string>("blocked"))
            blocked.push_back(std::move(pane));
        else if (status == std::optional<std::string>("completed"))
            completed.push_back(std::move(pane));
    }
    return blocked.empty() ? completed : blocked;
}

}  // namespace app
