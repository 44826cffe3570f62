// Agents driving the window: the actions registered with the daemon, and
// the answer to each call the daemon relays. Whether agents may act at all is
// the person's choice, read anew at every registration and every call.
#include <unistd.h>

#include <QPointer>

#include <algorithm>

#include "app/core/agents/action_targets.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

// A relayed call goes from answer through ClientAction::parse to run, which tries the kinds of
// action in turn and gives back a sentence for the agent or an error; either one returns in a
// single result message. Panes are named by id and may belong to a workspace that is not showing,
// so owner finds the session before a pane is touched. The permission counts as off when it was
// never set. Registering and answering each read it, so a call arriving after it was turned off is
// refused even if the actions are still registered.
bool agentControlAllowed(WorkspaceServices& services) {
    return services.defaultBool(UserDefaults::kAllowAgentControl).value_or(false);
}

}  // namespace

void Workspace::registerActions() {
    const bool allowed = agentControlAllowed(services_);
    const std::string label = "Orvane (pid " + std::to_string(::getpid()) + ")";
    // With control off an empty list is still sent, so the daemon is told that there are no
    // actions. The reply is ignored.
    daemon_.request({{"type", "ui.actions.register"},
                     {"label", label},
                     {"actions", allowed ? ClientAction::catalog() : JSONValue::Array{}}},
                    [](Result<Msg>) {});
}

void Workspace::answer(const Msg& call) {
    // The result carries the call's id back; without one there is nothing to answer to, so the
    // action is not run either.
    if (!call.call) return;
    // Refusal is the starting outcome, and only the allowed branch replaces it.
    Result<std::string> outcome = fail(kAgentControlOff);
    if (agentControlAllowed(services_)) {
        Result<ClientAction> action =
            ClientAction::parse(call.action.value_or(""), call.args.value_or(JSONValue::Object{}));
        outcome = action.ok() ? run(*action) : Result<std::string>(action.error());
    }
    Msg result;
    result.type = "ui.action.result";
    result.call = call.call;
    result.ok = outcome.ok();
    result.message = outcome.ok() ? *outcome : outcome.message();
    // The ping's answer comes after the daemon has handled the requests the
    // action sent, so the agent hears back once the change is made.
    QPointer<Workspace> self(this);
    daemon_.request({{"type", "ping"}}, [self, result](Result<Msg>) {
        if (self) self->daemon_.send(result);
    });
}

Result<std::string> Workspace::owner(const std::string& pane) const {
    for (const SessionSnapshot* s : sessions())
        if (s->blocks.count(pane)) return s->sessionID;
    return fail("no pane " + pane);
}

Result<std::string> Workspace::run(const ClientAction& action) {
    if (auto* a = std::get_if<ClientAction::SelectWorkspace>(&action.value)) {
        Result<std::string> id = workspaceNamed(a->workspace, orderedSessions());
        if (!id.ok()) return id.error();
        selectSession(*id);
        return "Showing workspace " + snapshot_->sessions.at(*id).label;
    }
    if (auto* a = std::get_if<ClientAction::SelectTab>(&action.value)) {
        const std::optional<std::size_t> index = tabNamed(a->tab, tabs_);
        if (!index)
            return fail("no tab " + a->tab + " in workspace " + name() + "; it has " +
                        std::to_string(tabs_.size()));
        const std::string label = tabs_[*index].label;
        // The index counts from zero and the reply from one: index 0 is reported as tab 1.
        selectTab(static_cast<int>(*index));
        return "Selected tab " + std::to_string(*index + 1) + ", " + label;
    }
    if (auto* a = std::get_if<ClientAction::FocusPane>(&action.value)) {
        if (Result<std::string> session = owner(a->pane); !session.ok()) return session.error();
        jump(a->pane);
        return "Focused " + a->pane;
    }
    if (auto* a = std::get_if<ClientAction::ZoomPane>(&action.value)) {
        const std::string pane = a->pane.value_or(tab().focus);
        Result<std::string> session = owner(pane);
        if (!session.ok()) return session.error();
        // Without an explicit flag the zoom toggles: if the tab docking the pane is zoomed,
        // enabled becomes false and the reply says "Unzoomed". A pane docked in no tab's layout
        // keeps true.
        bool enabled = true;
        for (const Tab& t : tabs(snapshot_->sessions.at(*session))) {
            const std::vector<std::string> docked = t.layout.panes();
            if (std::find(docked.begin(), docked.end(), pane) != docked.end()) {
                enabled = !t.zoomed;
                break;
            }
        }
        if (a->enabled) enabled = *a->enabled;
        zoom(pane, *session, enabled);
        return (enabled ? "Zoomed " : "Unzoomed ") + pane;
    }
    if (auto* a = std::get_if<ClientAction::OpenPreview>(&action.value)) {
        const std::string pane = a->pane.value_or(tab().focus);
        if (Result<std::string> session = owner(pane); !session.ok()) return session.error();
        if (!openPreview(a->path, pane))
            return fail("cannot preview " + a->path + ": not a readable file");
        return "Previewing " + a->path;
    }
    if (auto* a = std::get_if<ClientAction::Font>(&action.value)) {
        // The step starts from the configured size. A successful write loads the file again, which
        // applies the new size and makes it the start of the next step.
        const std::string size = fontSizeText(steppedFontSize(config_.terminal.fontSize, a->step));
        // A size that did not reach the file is no success to report.
        if (!writeConfig("font-size", size))
            return fail(commandError_.value_or("cannot write the configuration file"));
        return "Font size " + size;
    }
    // Every action not matched above ends here and toggles the sidebar, so a new kind of action
    // needs its own branch before this line.
    setSidebarHidden(!sidebarHidden_);
    return sidebarHidden_ ? "Sidebar hidden" : "Sidebar shown";
}

}  // namespace app
