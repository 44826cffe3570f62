/*
 * Decides when a pane deserves the person's notice and what to tell them. Comparing two sets of
 * metadata yields the panes whose status has just changed, and a notification is built from a
 * pane's metadata. It carries the shown record's id and message, which a later answer must match
 * before it counts. The list of panes in need is built separately, from the workspaces' display
 * order.
 */
#include "app/core/agents/attention.h"

#include "app/core/agents/status_glyphs.h"
#include "app/core/finding/go_directory.h"
#include "app/core/workspace/tab.h"

namespace app {
namespace {

// The agent a status record names: its app's program, the app as written
// when it has no logo, else the record's id.
std::optional<std::string> reportingAgent(const std::string& id, const ProgramStatus& record) {
    // An empty app counts as none and falls through to the id; an empty id names nobody, so the
    // caller moves on to its next source.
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
    // A program that is known by no logo still has its name.
    if (meta.foreground && !meta.foreground->empty() && !isKnownShell(*meta.foreground)) return *meta.foreground;
    return meta.program.title();
}

Notification notificationFor(const std::string& pane, const PaneMeta& meta, const std::string& workspace,
                             const std::optional<std::string>& tab) {
    const ProgramStatus* record = meta.record();
    // The order matters: a completed pane reads "finished" even if its shown record is in error.
    // Only the shown record can make it "failed", unlike the row label, which looks at all of
    // them.
    const char* word = meta.status() == std::optional<std::string>("completed") ? "finished"
                       : record && record->state == "error"                     ? "failed"
                                                                                : "needs you";
    Notification n;
    n.pane = pane;
    n.title = ranInPane(meta) + " " + word;
    n.subtitle = tab ? workspace + " \u00B7 " + *tab : workspace;
    n.body = record && record->msg ? *record->msg : meta.title;
    n.permission = meta.waitingForPermission();
    n.record = meta.shown;
    // Taken from the record and not from the body, which may have fallen back on the pane's title.
    // Without a message it stays none, and that is what an answer must then carry back.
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
    // "working" to "blocked" tells, and so does "blocked" to "completed"; "blocked" to "blocked"
    // does not. A pane that goes back to work and finishes again is told again.
    return tells && before != after;
}

std::vector<std::string> panesTurnedBlockedOrDone(const std::map<std::string, PaneMeta>& before,
                                                  const std::map<std::string, PaneMeta>& after) {
    std::vector<std::string> out;
    // Goes through the newer map only, so a pane that has disappeared is not reported.
    for (const auto& [pane, meta] : after)
        if (turnedBlockedOrDone(knownStatus(before, pane), meta.status())) out.push_back(pane);
    return out;
}

bool answersPendingPrompt(const PaneMeta* meta, const PermissionAnswer& answer) {
    if (!meta || !meta->waitingForPermission()) return false;
    const ProgramStatus* record = meta->record();
    // The answer's pane is not compared here, so the caller must pass the metadata of that very
    // pane. Two absent messages count as equal.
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
        // Read before the pane id is moved into a list, since the move leaves the string
        // unspecified.
        const std::optional<std::string> status = knownStatus(metas, pane);
        if (status == std::optional<std::string>("blocked"))
            blocked.push_back(std::move(pane));
        else if (status == std::optional<std::string>("completed"))
            completed.push_back(std::move(pane));
    }
    // Finished panes are held back while even one pane is blocked. Panes with another status, or
    // with no metadata, are in neither list.
    return blocked.empty() ? completed : blocked;
}

}  // namespace app
