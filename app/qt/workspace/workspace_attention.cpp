// Telling the person that a pane wants something: notifications, phone
// pushes and activity, answers to permission prompts, and stepping through
// the panes needing the person.
#include "app/core/agents/attention.h"
#include "app/core/server/phone_activity.h"
#include "app/core/workspace/session_order.h"
#include "app/core/workspace/wrapped_step.h"
#include "app/qt/workspace/workspace.h"

namespace app {

// Turns a pane's metadata and its place in the snapshot into a phone push, a desktop notification,
// both or neither. An answer to a permission prompt travels the other way, as a keystroke sent to
// the pane's terminal. The metadata in metas_ is shared by all of this, and it also decides which
// panes the stepping visits.
std::vector<std::string> Workspace::panesNeedingYou() const { return app::panesNeedingYou(orderedSessions(), metas_); }

void Workspace::notify(const std::string& block) {
    const std::optional<std::string> holder = sessionHolding(block);
    if (!holder) return;
    const SessionSnapshot& session = snapshot_->sessions.at(*holder);
    const PaneMeta m = meta(block);
    // Stays empty when no window of the session lists the pane.
    std::optional<std::string> tabLabel;
    for (const WindowSnapshot& w : session.windows) {
        const std::vector<std::string> panes = Tab::from(w).panes();
        if (std::find(panes.begin(), panes.end(), block) != panes.end()) {
            tabLabel = w.label;
            break;
        }
    }
    const Notification n = notificationFor(block, m, session.label, tabLabel);
    // Decided before the check on what is in view, so a person away from the Mac gets the push
    // even for a pane left on screen.
    if (!services_.userAtMac())
        services_.sendPhonePush(PhoneNotification{block, *holder, n.title, n.subtitle, n.body, n.permission});

    // Nothing to tell about a pane the person is looking at.
    const std::vector<std::string> inView = tab().panes();
    if (services_.applicationActive() && *holder == sessionID_ &&
        std::find(inView.begin(), inView.end(), block) != inView.end())
        return;
    if (!services_.notificationsAvailable()) return;
    services_.showNotification(n);
}

void Workspace::answerPermission(const PermissionAnswer& answer) {
    auto entry = metas_.find(answer.pane);
    // A pane without metadata is passed as null. An answer that no longer fits a prompt shows the
    // pane instead, since the key would otherwise reach whatever is running there.
    if (!answersPendingPrompt(entry == metas_.end() ? nullptr : &entry->second, answer)) {
        jump(answer.pane);
        return;
    }
    Msg input;
    input.type = "input";
    input.terminal = answer.pane;
    // Enter approves, Escape refuses.
    input.data = answer.approve ? "\r" : "\x1b";
    daemon_.send(input);
}

void Workspace::jumpToAttention() {
    const std::vector<std::string> panes = panesNeedingYou();
    if (panes.empty()) return;
    jump(wrappedStep(panes, tab().focus, 1).value_or(panes.front()));
}

void Workspace::publishActivity() {
    if (!snapshot_) return;
    services_.publishActivity(agentsState(*snapshot_, metas_));
}

}  // namespace app
