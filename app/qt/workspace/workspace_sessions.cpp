// Workspaces: their display order, switching and stepping (the app's own
// choice, never sent to the daemon), creation, deletion and renaming through
// the daemon, jumping to any pane, and the flags of the overlays.
#include <QPointer>
#include <QSysInfo>

#include "app/core/workspace/layout_request.h"
#include "app/core/workspace/session_id.h"
#include "app/core/workspace/session_order.h"
#include "app/core/workspace/wrapped_step.h"
#include "app/qt/workspace/workspace.h"

namespace app {

// Like the other flag setters below, returns early on an unchanged value, so flagsChanged is
// emitted only for a real change.
void Workspace::setSessionPickerOpen(bool open) {
    if (sessionPickerOpen_ == open) return;
    sessionPickerOpen_ = open;
    emit flagsChanged();
}

void Workspace::setPaletteOpen(bool open) {
    if (paletteOpen_ == open) return;
    paletteOpen_ = open;
    emit flagsChanged();
}

void Workspace::setConfirmCloseSession(bool shown) {
    if (confirmCloseSession_ == shown) return;
    confirmCloseSession_ = shown;
    emit flagsChanged();
}

void Workspace::setEditor(std::optional<EditorKind> kind) {
    if (editor_ == kind) return;
    editor_ = kind;
    emit flagsChanged();
}

std::vector<const SessionSnapshot*> Workspace::orderedSessions() const { return orderSessions(sessions()); }

std::string Workspace::hostLabel() const {
    const SessionSnapshot* current = currentSession();
    if (current && current->remote) return current->remote->hostname;
    return localHostLabel();
}

std::string localHostLabel() {
    const std::string name = QSysInfo::machineHostName().toStdString();
    return name.empty() ? "This Computer" : name;
}

// Ignores an id that the snapshot doesn't hold, and any call made before the first snapshot.
void Workspace::selectSession(const std::string& id) {
    if (!snapshot_ || !snapshot_->sessions.count(id)) return;
    // The id and the two resets come before project(), so that it doesn't run with values left
    // from the session before.
    setSessionID(id);
    requiredRevision_ = 0;
    creatingInitialTab_ = false;
    project(snapshot_->sessions);
    setSessionPickerOpen(false);
}

// Steps through the display order from orderedSessions(), so the move matches the list as shown.
void Workspace::workspaceStep(int step) {
    std::vector<std::string> ids;
    for (const SessionSnapshot* s : orderedSessions()) ids.push_back(s->sessionID);
    if (auto target = wrappedStep(ids, sessionID_, step)) selectSession(*target);
}

// Three steps: the create request, a fresh snapshot, then the selection. The id is made here so
// that the last step knows which session to select; a failure in either request sets the command
// error and leaves the selection alone.
void Workspace::createSession(const std::string& label, const std::optional<RemoteHost>& remote) {
    const std::string id = newLowercaseUUID();
    QPointer<Workspace> self(this);
    daemon_.request(layout_request::createSession(id, label, remote), [self, id](Result<Msg> reply) {
        if (!self) return;
        if (!reply.ok()) {
            self->setCommandError(reply.message());
            return;
        }
        self->daemon_.snapshot([self, id](Result<EventSnapshot> snapshot) {
            if (!self) return;
            if (!snapshot.ok()) {
                self->setCommandError(snapshot.message());
                return;
            }
            // Has to come before selectSession, which would ignore the new id if snapshot_ didn't
            // hold it yet.
            self->apply(*snapshot);
            self->selectSession(id);
        });
    });
}

void Workspace::closeSession(std::optional<std::string> which) {
    // Without an argument the current session is closed. The id is taken now, so a later switch
    // doesn't change which one.
    const std::string id = which.value_or(sessionID_);
    QPointer<Workspace> self(this);
    daemon_.request(layout_request::destroySession(id), [self](Result<Msg> reply) {
        if (!self) return;
        if (!reply.ok()) {
            self->setCommandError(reply.message());
            return;
        }
        self->daemon_.snapshot([self](Result<EventSnapshot> snapshot) {
            if (!self) return;
            if (!snapshot.ok()) {
                self->setCommandError(snapshot.message());
                return;
            }
            self->apply(*snapshot);
            // The app is never left without a workspace.
            if (self->sessions().empty()) self->createSession("Workspace");
        });
    });
}

void Workspace::renameSession(const std::string& label) {
    // No tab id is passed, which makes the label the session's own; renameTab() passes one.
    perform(layout_request::label(sessionID_, std::nullopt, label));
}

// Goes to a pane in whichever session holds it, switching the session first if needed. A hidden
// pane is floated back into that session; any other is just focused. A block found in no session
// is ignored.
void Workspace::jump(const std::string& block) {
    const std::optional<std::string> holder = sessionHolding(block);
    if (!holder) return;
    const std::string session = *holder;
    if (session != sessionID_) selectSession(session);
    // A holder was found, so snapshot_ is set and had this key, which at() relies on.
    const SessionSnapshot& s = snapshot_->sessions.at(session);
    if (s.hidden && std::find(s.hidden->begin(), s.hidden->end(), block) != s.hidden->end())
        floatPane(block, std::nullopt, session);
    else
        focus(block);
}

}  // namespace app
