// Remote hosts in the store: the app's copy of the daemon's saved hosts and
// of the hosts it discovers, and the user's host operations as requests.
#include <QPointer>

#include <algorithm>
#include <memory>

#include "app/core/workspace/session_id.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

// Used for the requests that send a whole host record, adding and updating; removal and the direct
// connection switch name the host by host_id instead.
JSONValue::Object hostRequest(const char* type, const RemoteHost& host) {
    return JSONValue::Object{{"type", type}, {"host", host.wire()}};
}

}  // namespace

// The list held so far stays in place until a successful reply arrives. A failure sets the command
// error and leaves hosts_ as it was.
void Workspace::refreshHosts() {
    services_.refreshHosts();
    // QPointer turns null once the Workspace is destroyed, so a reply that comes later returns at
    // the check instead of touching freed memory.
    QPointer<Workspace> self(this);
    daemon_.request({{"type", "hosts.list"}}, [self](Result<Msg> reply) {
        if (!self) return;
        if (!reply.ok()) {
            self->setCommandError(reply.message());
            return;
        }
        // A successful reply that has no hosts field empties the list.
        self->hosts_ = reply->hosts.value_or(std::vector<RemoteHost>{});
        emit self->hostsChanged();
    });
}

void Workspace::refreshFoundHosts() {
    QPointer<Workspace> self(this);
    // Builds the reply handler for either list through a pointer to member. The two requests don't
    // wait for each other, so each reply replaces only its own list and emits hostsChanged itself.
    auto found = [self](std::vector<RemoteHost> Workspace::*list) {
        return [self, list](Result<Msg> reply) {
            if (!self) return;
            // Stays empty when the request fails, so the earlier list is then cleared, and no
            // command error is set.
            std::vector<RemoteHost> kept;
            if (reply.ok() && reply->hosts) {
                // Saved hosts are matched by host name, exactly, as the list
                // stands when the reply arrives.
                for (RemoteHost& host : *reply->hosts) {
                    // With "a" in hosts_ and a reply of "a" and "b", only "b" is kept.
                    const bool saved = std::any_of(
                        self->hosts_.begin(), self->hosts_.end(),
                        [&](const RemoteHost& s) { return s.hostname == host.hostname; });
                    if (!saved) kept.push_back(std::move(host));
                }
            }
            self->*list = std::move(kept);
            emit self->hostsChanged();
        };
    };
    daemon_.request({{"type", "hosts.tailnet"}}, found(&Workspace::tailnetHosts_));
    daemon_.request({{"type", "hosts.vms"}}, found(&Workspace::vmHosts_));
}

// Matches on the host's id, so opening a host that already has a workspace selects the first such
// workspace rather than creating a second one.
void Workspace::openHost(const RemoteHost& host) {
    for (const SessionSnapshot* s : sessions()) {
        if (s->remote && s->remote->id == host.id) {
            selectSession(s->sessionID);
            return;
        }
    }
    createSession(host.label, host);
}

void Workspace::beginEditingHost(const RemoteHost& host) {
    auto saved = std::find_if(hosts_.begin(), hosts_.end(),
                              [&](const RemoteHost& h) { return h.id == host.id; });
    // The entry in hosts_ wins over the argument, which may be an older copy; a host that isn't
    // saved is edited as passed.
    editingHost_ = saved != hosts_.end() ? *saved : host;
    emit hostsChanged();
    setSessionPickerOpen(false);
    setEditor(EditorKind::editHost);
}

void Workspace::addRemoteHost(const std::string& label, const std::string& hostname,
                              const std::optional<std::string>& user, std::int64_t port) {
    // The id is made here, so the same record can go to the daemon and later to createSession
    // without being read back.
    const RemoteHost host{newLowercaseUUID(), label, hostname, user, port};
    QPointer<Workspace> self(this);
    daemon_.request(hostRequest("hosts.add", host), [self, host](Result<Msg> reply) {
        if (!self) return;
        if (!reply.ok()) {
            self->setCommandError(reply.message());
            return;
        }
        self->refreshHosts();
        self->createSession(host.label, host);
    });
}

// Runs update, list and snapshot in turn, each started only by the success of the one before. The
// first failure goes to done and ends the chain, without setting the command error. If the
// Workspace is destroyed on the way, done is not called.
void Workspace::updateRemoteHost(const RemoteHost& host, std::function<void(Result<void>)> done) {
    QPointer<Workspace> self(this);
    // Shared so that the nested callbacks all hold the same callable.
    auto finish = std::make_shared<std::function<void(Result<void>)>>(std::move(done));
    daemon_.request(hostRequest("hosts.update", host), [self, finish](Result<Msg> updated) {
        if (!self) return;
        if (!updated.ok()) return (*finish)(updated.error());
        self->daemon_.request({{"type", "hosts.list"}}, [self, finish](Result<Msg> listed) {
            if (!self) return;
            if (!listed.ok()) return (*finish)(listed.error());
            // Replaced before the snapshot is asked for, so done can report an error although
            // hosts_ is already new.
            self->hosts_ = listed->hosts.value_or(std::vector<RemoteHost>{});
            emit self->hostsChanged();
            // Workspaces bound to the host show its new settings at once.
            self->daemon_.snapshot([self, finish](Result<EventSnapshot> snapshot) {
                if (!self) return;
                if (!snapshot.ok()) return (*finish)(snapshot.error());
                self->apply(*snapshot);
                (*finish)(Result<void>());
            });
        });
    });
}

void Workspace::removeRemoteHost(const RemoteHost& host) {
    QPointer<Workspace> self(this);
    daemon_.request({{"type", "hosts.remove"}, {"host_id", host.id}}, [self](Result<Msg> reply) {
        if (!self) return;
        if (!reply.ok()) {
            self->setCommandError(reply.message());
            return;
        }
        // hosts_ is not edited here; the host leaves it through the fresh list, asked for once the
        // daemon has confirmed the removal.
        self->refreshHosts();
    });
}

void Workspace::setDirectConnection(const RemoteHost& host, bool enabled) {
    // Stays up, untimed, until the daemon has finished on the host.
    notices_.setLasting(std::string(enabled ? "Setting up direct connection to "
                                            : "Turning off direct connection to ") +
                        host.label + "\u2026");
    emit noticeChanged();
    QPointer<Workspace> self(this);
    daemon_.request({{"type", "hosts.service"}, {"host_id", host.id}, {"enable", enabled}},
                    [self, label = host.label](Result<Msg> reply) {
                        if (!self) return;
                        if (!reply.ok()) {
                            // The lasting notice has no timer to end it, so a failure has to clear
                            // it before the error is set.
                            self->notices_.setLasting(std::nullopt);
                            emit self->noticeChanged();
                            self->setCommandError(reply.message());
                            return;
                        }
                        self->showNotice(label + ": " + reply->message.value_or("done"));
                    });
}

}  // namespace app
