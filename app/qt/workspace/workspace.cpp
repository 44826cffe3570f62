/*
 * Keeps the window's copy of the daemon's sessions, tabs and pane metadata in step with the
 * daemon. Whole snapshots, pushed by the client or fetched by the refresh loop, replace the copy
 * and rebuild tabs and metadata; pane events between them change single metadata entries, and
 * structural events only start a fetch. Two counters join these paths: the newest sequence seen
 * makes older snapshots be dropped, and the required revision keeps the refresh loop asking until
 * the current session has caught up. Daemon replies and hooks reach the store through guarded
 * pointers, so one that outlives it does nothing.
 */
#include "app/qt/workspace/workspace.h"

#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <set>

#include "app/core/agents/attention.h"
#include "app/core/client/daemon_error.h"
#include "app/core/finding/go_directory.h"
#include "app/core/workspace/daemon_replaced.h"
#include "app/core/workspace/layout_request.h"
#include "app/core/finding/natural_order.h"
#include "app/core/workspace/session_id.h"
#include "app/core/workspace/session_order.h"
#include "app/core/workspace/wrapped_step.h"

namespace app {
namespace {

// Null when the key is absent. The pointer leads into the object, so it is good only while the
// payload lives.
const JSONValue* member(const JSONValue::Object& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

// A value that is not a string gives null just as a missing key does, so callers treat both alike.
const std::string* stringMember(const JSONValue::Object& o, const char* key) {
    const JSONValue* v = member(o, key);
    return v ? v->string() : nullptr;
}

// Callers assign the result as it is, so a payload without "shown" clears the pane's earlier
// value.
std::optional<std::string> shownOf(const JSONValue::Object& payload) {
    const std::string* shown = stringMember(payload, "shown");
    return shown ? std::optional<std::string>(*shown) : std::nullopt;
}

}  // namespace

// The order matters: stored settings first, then the terminal and attention callbacks and the
// configuration, then the daemon hooks, and start() after all of them, so that a snapshot
// delivered as soon as the client runs finds everything in place.
Workspace::Workspace(DaemonLink& daemon, DaemonClientCore::Hooks& hooks, std::function<void()> start,
                     TerminalStore& terminals, WorkspaceServices& services, std::string home,
                     BackgroundImages* background, QObject* parent)
    : QObject(parent),
      daemon_(daemon),
      terminals_(terminals),
      services_(services),
      home_(std::move(home)),
      background_(background) {
    const std::string appearance = services_.defaultString(UserDefaults::kAppearance).value_or("system");
    // A missing value or one that is neither "light" nor "dark" means following the system.
    appearance_ = appearance == "light"  ? AppearanceMode::light
                  : appearance == "dark" ? AppearanceMode::dark
                                         : AppearanceMode::system;
    tabStripLayout_ = services_.defaultString(UserDefaults::kTabStripLayout) == std::optional<std::string>("vertical")
                          ? TabStripLayout::vertical
                          : TabStripLayout::horizontal;
    backgroundImageEnabled_ = services_.defaultBool(UserDefaults::kBackgroundImageEnabled).value_or(true);
    loadBackgroundFiles();
    noticeTimer_.setSingleShot(true);
    noticeTimer_.setTimerType(Qt::PreciseTimer);
    // The timer fires once per arming, so the handler arms it again itself; the signal goes out
    // only when expire reports a change.
    connect(&noticeTimer_, &QTimer::timeout, this, [this] {
        if (notices_.expire(NoticeBoard::Clock::now())) emit noticeChanged();
        armNoticeTimer();
    });

    // The callbacks below are stored in objects this store does not own. The QPointer turns null
    // when the store is destroyed, and each callback tests it before touching anything.
    QPointer<Workspace> self(this);
    terminals_.onFocus = [self](const std::string& terminal) {
        if (!self) return;
        // A peeked pane lies in a tab that is not selected, so its focus is kept as a flag instead
        // of going through focus().
        if (self->peek() == terminal)
            self->setPeekFocused(true);
        else
            self->focus(terminal);
    };
    terminals_.onOpenLink = [self](const std::string& terminal, const std::string& text) {
        return self && self->openPreview(text, terminal);
    };
    terminals_.workingDirectoryOf = [self](const std::string& terminal) -> std::optional<std::string> {
        if (!self) return std::nullopt;
        auto it = self->metas_.find(terminal);
        // This must be pwd, the plain path; cwd has been through displayPath and is meant for
        // showing.
        return it == self->metas_.end() ? std::nullopt : it->second.pwd;
    };
    services_.startAttention(
        [self](const std::string& pane) {
            if (self) self->jump(pane);
        },
        [self](const PermissionAnswer& answer) {
            if (self) self->answerPermission(answer);
        });
    // Watched before the first load, so that no save in between is missed.
    configWatch_.changed = [this] { reloadConfigIfChanged(); };
    if (const std::optional<OrvaneConfigLoader> loader = configLoader()) configWatch_.watch(loader->file());
    loadOrvaneConfig();
    syncTerminalAppearance();

    hooks.onSnapshot = [self](const EventSnapshot& s) {
        if (self) self->snapshotArrived(s);
    };
    hooks.onEvent = [self](const EventEnvelope& e) {
        if (self) self->apply(e);
    };
    hooks.onAction = [self](const Msg& call) {
        if (self) self->answer(call);
    };
    hooks.onDisconnect = [self] {
        if (self) self->disconnected();
    };
    // While the daemon is down the bar hides the command error and says only
    // "Daemon disconnected"; the notice says why.
    hooks.onGiveUp = [self](const Error& why) {
        if (self) self->showNotice(why.message);
    };
    start();
    refreshHosts();
}

// ---- derived values

std::vector<const SessionSnapshot*> Workspace::sessions() const {
    // The pointers lead into snapshot_, so they must not be kept past the next accepted snapshot.
    std::vector<const SessionSnapshot*> out;
    if (!snapshot_) return out;
    for (const auto& [id, s] : snapshot_->sessions) out.push_back(&s);
    // The map yields sessions in id order and the sort is stable, so sessions whose labels compare
    // equal stay in id order and do not swap places between calls.
    std::stable_sort(out.begin(), out.end(), [](const SessionSnapshot* a, const SessionSnapshot* b) {
        return naturalCompare(a->label, b->label) < 0;
    });
    return out;
}

// Null before the first snapshot, and also when the daemon has no sessions at all: sessionID_ is
// then "default" with no entry behind it.
const SessionSnapshot* Workspace::currentSession() const {
    if (!snapshot_) return nullptr;
    auto it = snapshot_->sessions.find(sessionID_);
    return it == snapshot_->sessions.end() ? nullptr : &it->second;
}

std::string Workspace::name() const {
    const SessionSnapshot* s = currentSession();
    return s ? s->label : "Workspace";
}

Tab Workspace::tab() const {
    // The index can be out of range: with no tabs it is 0, and during tabsChanged it is still the
    // one from the old list.
    if (selected_ >= 0 && static_cast<std::size_t>(selected_) < tabs_.size())
        return tabs_[static_cast<std::size_t>(selected_)];
    return Tab::placeholder();
}

PaneMeta Workspace::meta(const std::string& block) const {
    auto it = metas_.find(block);
    return it == metas_.end() ? PaneMeta{} : it->second;
}

// ---- setters that notify

void Workspace::setMetas(std::map<std::string, PaneMeta> metas) {
    // The whole table is swapped even for a change to one pane, so that the badge, the published
    // activity and the signal follow from the same state. The badge counts panes, not records: a
    // pane whose overall status is "blocked" adds one.
    metas_ = std::move(metas);
    int blocked = 0;
    for (const auto& [id, m] : metas_)
        if (m.status() == std::optional<std::string>("blocked")) ++blocked;
    services_.setBadge(blocked);
    publishActivity();
    emit metasChanged();
}

void Workspace::setCommandError(std::optional<std::string> text) {
    // Requests cut off by a lost link fail after the link's own notice is up;
    // "Reconnecting…" already says what happened and what the app does next.
    if (text == daemon_error::kDisconnected && commandError_ == kReconnecting) return;
    // Compared before the move, while text still holds its value; setting the same error again
    // sends no signal.
    const bool changed = text != commandError_;
    commandError_ = std::move(text);
    if (changed) emit commandErrorChanged();
}

void Workspace::setSessionID(std::string id) {
    // Setting the same id again must return here, or it would throw away a revision the refresh
    // loop is still waiting for.
    if (id == sessionID_) return;
    sessionID_ = std::move(id);
    // A revision raised for the old workspace means nothing for the new one;
    // keeping it would make the refresh loop wait for it without end.
    requiredRevision_ = 0;
    emit sessionIDChanged();
}

// ---- daemon hooks

void Workspace::snapshotArrived(const EventSnapshot& snapshot) {
    // Only snapshots from the client's hook come this way. Those the refresh loop fetches go
    // straight to apply, so the appearance, the action catalog and the listen request are not sent
    // again on every refresh.
    apply(snapshot);
    publishAppearance();
    registerActions();
    if (services_.defaultBool(UserDefaults::kServerListenOnTailnet).value_or(false))
        daemon_.request(services_.listenRequest(), [](Result<Msg>) {});
}

void Workspace::disconnected() {
    // The snapshot and metadata stay as they were, so the window keeps its last known state; the
    // next accepted snapshot replaces this message.
    setCommandError(std::string(kReconnecting));
    terminals_.connectionLost();
}

// ---- snapshots

void Workspace::apply(const EventSnapshot& incoming) {
    std::optional<std::string> replaced;
    // Another instance counts its sequences and revisions afresh, so both counters go back to 0
    // and the age check below is skipped. The notice has to be made first, while snapshot_ and
    // metas_ still describe the old daemon.
    if (snapshot_ && snapshot_->instance != incoming.instance) {
        replaced = daemonReplacedNotice(*snapshot_, metas_);
        terminals_.reset();
        setMetas({});
        requiredRevision_ = 0;
        latestEventSequence_ = 0;
    } else if (snapshot_ && incoming.sequence < std::max(snapshot_->sequence, latestEventSequence_)) {
        // Example: once event 12 has been applied, a snapshot taken at sequence 10 would undo
        // events 11 and 12, so it is dropped. One at 12 passes, as the comparison is strict.
        return;
    }
    // The snapshot the app starts with tells nothing: the window in front
    // of the person shows what waits. After that a snapshot may be the first
    // to bring a record, whose event is still queued behind it, was dropped
    // with a replaced subscription, or came before the store held the pane;
    // it then tells as the event would have.
    const bool starting = !snapshot_;
    snapshot_ = incoming;
    latestEventSequence_ = std::max(latestEventSequence_, incoming.sequence);
    // An accepted snapshot clears whatever command error is up, leaving only a standing problem
    // with the configuration file.
    setCommandError(standingConfigError());

    // Built from nothing, so a pane the snapshot lacks loses its entry. The old entry is handed to
    // paneMeta with the new block; after a change of instance there is none.
    std::map<std::string, PaneMeta> metas;
    for (const auto& [sid, session] : incoming.sessions) {
        for (const auto& [bid, block] : session.blocks) {
            auto old = metas_.find(bid);
            metas[bid] = paneMeta(block, session, old == metas_.end() ? PaneMeta{} : old->second, home_);
        }
    }
    // Compared before setMetas overwrites the old table. The panes found are told about only
    // further down, once the session, tabs and selection match the new snapshot.
    const std::vector<std::string> turned =
        starting ? std::vector<std::string>{} : panesTurnedBlockedOrDone(metas_, metas);
    setMetas(std::move(metas));

    // The current session is gone: "default" is taken if it exists or if nothing does, else the
    // first id in map order. With only "alpha" and "beta" left, "alpha" becomes current. This
    // comes before project, which reads sessionID_.
    if (!incoming.sessions.count(sessionID_)) {
        if (incoming.sessions.count("default") || incoming.sessions.empty()) {
            setSessionID("default");
        } else {
            setSessionID(incoming.sessions.begin()->first);
        }
    }
    project(incoming.sessions);
    // A workspace that is gone takes its open preview along.
    if (std::erase_if(previews_, [&](const auto& open) { return !incoming.sessions.count(open.first); }) > 0)
        emit previewsChanged();
    for (const std::string& pane : turned) notify(pane);
    // Kept until dismissed: a person who looked away must still learn that
    // the programs in the panes (agents among them) ended.
    if (replaced) {
        notices_.keepUntilDismissed(std::move(*replaced));
        emit noticeChanged();
    }
}

void Workspace::project(const std::map<std::string, SessionSnapshot>& sessions) {
    auto current = sessions.find(sessionID_);
    const SessionSnapshot* session = current == sessions.end() ? nullptr : &current->second;
    tabs_.clear();
    if (session)
        for (const WindowSnapshot& w : session->windows) tabs_.push_back(Tab::from(w));
    // Listeners run while selected_ still holds the old index. If five tabs with index 4 shrink to
    // two, tab() gives the placeholder until selected_ is set below.
    emit tabsChanged();
    // The first tab is selected when the session names no active window or one that is not in its
    // list.
    int index = 0;
    if (session && session->activeWindow) {
        for (std::size_t i = 0; i < tabs_.size(); ++i) {
            if (tabs_[i].id == *session->activeWindow) {
                index = static_cast<int>(i);
                break;
            }
        }
    }
    selected_ = index;
    emit selectedChanged();

    // Gathered over all sessions, not only the current one, so that the terminal store also hears
    // of the panes in workspaces not on show.
    std::set<std::string> blocks, running;
    for (const auto& [sid, s] : sessions) {
        for (const auto& [bid, block] : s.blocks) {
            blocks.insert(bid);
            if (block.running) running.insert(bid);
        }
    }
    terminals_.sync(blocks, running);

    if (!tabs_.empty()) creatingInitialTab_ = false;
    // The flag keeps further snapshots that arrive before the new tab shows up from asking for a
    // second one. A refusal clears it, so a later snapshot may try again; after success it stays
    // set until a snapshot brings a tab.
    if (tabs_.empty() && !creatingInitialTab_) {
        creatingInitialTab_ = true;
        if (!session) return;
        QPointer<Workspace> self(this);
        createTab(session->sessionID, std::nullopt, [self](bool accepted) {
            if (self && !accepted) self->creatingInitialTab_ = false;
        });
    }
}

void Workspace::createTab(std::optional<std::string> session, std::optional<std::string> cwd,
                          std::function<void(bool)> done) {
    // Without a session the tab goes to the current one. A session the snapshot does not hold
    // counts as local.
    const std::string target = session.value_or(sessionID_);
    bool remote = false;
    if (snapshot_) {
        auto it = snapshot_->sessions.find(target);
        remote = it != snapshot_->sessions.end() && it->second.remote.has_value();
    }
    QPointer<Workspace> self(this);
    daemon_.request(layout_request::tab(target, remote, cwd), [self, done = std::move(done)](Result<Msg> reply) {
        if (!self) return;
        if (reply.ok()) {
            // Nothing is added to the copy here: the tab appears through the snapshot this
            // fetches, and true tells the caller only that the daemon accepted.
            self->refresh();
            done(true);
        } else {
            self->setCommandError(reply.message());
            done(false);
        }
    });
}

void Workspace::refresh() {
    // Only one loop runs at a time. A call during it adds nothing, but a requiredRevision_ raised
    // meanwhile makes the running loop go on.
    if (refreshing_) return;
    refreshing_ = true;
    refreshStep();
}

void Workspace::refreshStep() {
    QPointer<Workspace> self(this);
    daemon_.snapshot([self](Result<EventSnapshot> reply) {
        if (!self) return;
        if (!reply.ok()) {
            self->setCommandError(reply.message());
            // The flag is cleared on failure too, or no later refresh could start.
            self->refreshing_ = false;
            return;
        }
        self->apply(*reply);
        // Looked up after apply, which may have switched sessions and set requiredRevision_ to 0.
        // Example: with 7 required, a reply at revision 6 asks again and one at 7 ends the loop; a
        // session that is gone ends it as well.
        const SessionSnapshot* current = self->currentSession();
        if (current && current->revision < self->requiredRevision_) {
            self->refreshStep();
            return;
        }
        self->refreshing_ = false;
    });
}

// ---- events

template <typename Change>
void Workspace::changePane(const std::string& block, Change change) {
    // Each call copies the table and sends metasChanged once, so two calls in a row signal twice
    // and listeners see the state in between.
    std::map<std::string, PaneMeta> metas = metas_;
    if (auto it = metas.find(block); it != metas.end()) change(it->second);
    setMetas(std::move(metas));
}

void Workspace::apply(const EventEnvelope& event) {
    // Counted for every event, also those that change nothing below, because the age check on
    // snapshots relies on it.
    latestEventSequence_ = std::max(latestEventSequence_, event.sequence);
    const std::string name = event.eventName();
    // Static, so that the reference below stays valid; a payload that is not an object then reads
    // as one with no members.
    static const JSONValue::Object kEmpty;
    const JSONValue::Object& payload = event.payload.object() ? *event.payload.object() : kEmpty;

    if (name == "hosts_changed") {
        refreshHosts();
        refresh();
        return;
    }
    if (name == "session_view_changed") {
        // Only the current session's revision is waited for, since the refresh loop compares
        // against that session alone; a change elsewhere needs just one fetch.
        if (event.sessionID && *event.sessionID != sessionID_) {
            refresh();
            return;
        }
        if (event.sessionID) {
            const JSONValue* revision = member(payload, "revision");
            // A negative revision is raised to 0 before the cast: -1 as an unsigned 64-bit number
            // would be 18446744073709551615, which the loop would wait for without end.
            if (auto r = revision ? revision->intValue() : std::nullopt)
                requiredRevision_ = std::max(requiredRevision_, static_cast<std::uint64_t>(std::max<std::int64_t>(*r, 0)));
        }
        refresh();
        return;
    }
    if (name == "session_created" || name == "session_destroyed" || name == "window_created" ||
        name == "window_closed" || name == "active_window_changed") {
        refresh();
        return;
    }
    // Handled before the check for a pane below, as clipboardWritten decides for itself what a
    // missing pane means.
    if (name == "terminal.clipboard_written") {
        clipboardWritten(event, payload);
        return;
    }
    // rfind with position 0 tests for the prefix alone. Past this line the event has a pane, which
    // the handlers rely on when they dereference blockID.
    if (name.rfind("terminal.", 0) != 0 || !event.blockID) return;
    const std::string& block = *event.blockID;

    if (name == "terminal.title_changed") {
        if (const std::string* title = stringMember(payload, "title"))
            changePane(block, [&](PaneMeta& m) { m.title = *title; });
    } else if (name == "terminal.pwd_changed") {
        if (const std::string* pwd = stringMember(payload, "pwd")) {
            changePane(block, [&](PaneMeta& m) { m.cwd = displayPath(*pwd, home_); });
            changePane(block, [&](PaneMeta& m) { m.pwd = plainPath(*pwd); });
        }
    } else if (name == "terminal.process_changed") {
        processChanged(event, payload);
    } else if (name == "terminal.child_exited") {
        changePane(block, [](PaneMeta& m) { m.ended = "exited"; });
        const JSONValue* code = member(payload, "exit_code");
        terminals_.exited(block, code ? code->intValue() : std::nullopt);
    } else if (name == "terminal.program_status_changed" || name == "terminal.program_status_removed") {
        // Read before the change, because the notification depends on the turn from one status to
        // another, not on the status itself.
        const std::optional<std::string> before = knownStatus(metas_, block);
        if (name == "terminal.program_status_changed")
            statusChanged(event, payload);
        else
            statusRemoved(event, payload);
        // A pane the store does not hold yet is told about by the snapshot
        // that brings it in.
        if (turnedBlockedOrDone(before, knownStatus(metas_, block))) notify(block);
    } else if (name == "terminal.preview_requested") {
        const std::string* path = stringMember(payload, "path");
        // A background workspace cannot open a preview over the one on show.
        if (event.sessionID && *event.sessionID == sessionID_ && path) openPreview(*path, block);
    }
}

void Workspace::processChanged(const EventEnvelope& event, const JSONValue::Object& payload) {
    const std::string& block = *event.blockID;
    std::optional<RemoteHost> remote;
    if (event.sessionID && snapshot_) {
        auto it = snapshot_->sessions.find(*event.sessionID);
        if (it != snapshot_->sessions.end()) remote = it->second.remote;
    }
    std::optional<std::string> name, executable, cwd;
    std::optional<std::vector<std::string>> argv;
    const JSONValue* fg = member(payload, "foreground");
    if (fg && fg->object()) {
        const JSONValue::Object& f = *fg->object();
        if (const std::string* s = stringMember(f, "name")) name = *s;
        if (const std::string* s = stringMember(f, "executable")) executable = *s;
        if (const std::string* s = stringMember(f, "cwd")) cwd = *s;
        // An array, even an empty one, sets argv, while a missing one leaves it unset. Elements
        // that are not strings are left out: ["vim", 3, "a.txt"] becomes "vim", "a.txt".
        if (const JSONValue* a = member(f, "argv"); a && a->array()) {
            argv.emplace();
            for (const JSONValue& e : *a->array())
                if (e.string()) argv->push_back(*e.string());
        }
    }
    const Program program = Program::detect(name, executable, argv, remote.has_value(), remoteShell(remote));
    // Written even when the event has no foreground object, so the name of a process that has gone
    // does not linger.
    changePane(block, [&](PaneMeta& m) {
        m.program = program;
        m.foreground = name;
    });
    // Looked up only now, since changePane replaced the table and an earlier iterator would be
    // invalid. The process's directory only fills a gap: a pwd already known is kept.
    auto entry = metas_.find(block);
    if (entry != metas_.end() && entry->second.pwd) return;
    if (cwd) {
        changePane(block, [&](PaneMeta& m) { m.cwd = displayPath(*cwd, home_); });
        changePane(block, [&](PaneMeta& m) { m.pwd = *cwd; });
    }
}

void Workspace::statusChanged(const EventEnvelope& event, const JSONValue::Object& payload) {
    const std::string& block = *event.blockID;
    const std::string* id = stringMember(payload, "id");
    const JSONValue* recordValue = member(payload, "record");
    // All checks come before the first change, so a record that cannot be read leaves the pane as
    // it was, its shown value included.
    if (!id || !recordValue) return;
    auto json = recordValue->toJson();
    if (!json.ok()) return;
    auto record = ProgramStatus::read(*json);
    if (!record.ok()) return;
    // The id alone decides which map holds the record; statusRemoved must choose the same way or
    // it would miss it. A record under a known id is replaced.
    changePane(block, [&](PaneMeta& m) { (isSubagentRecord(*id) ? m.subagents : m.statuses)[*id] = *record; });
    changePane(block, [&](PaneMeta& m) { m.shown = shownOf(payload); });
}

void Workspace::statusRemoved(const EventEnvelope& event, const JSONValue::Object& payload) {
    const std::string& block = *event.blockID;
    const JSONValue* ids = member(payload, "ids");
    if (!ids || !ids->array()) return;
    for (const JSONValue& e : *ids->array()) {
        if (!e.string()) continue;
        const std::string& id = *e.string();
        // An id the pane does not hold erases nothing, so a repeated removal does no harm.
        changePane(block, [&](PaneMeta& m) { (isSubagentRecord(id) ? m.subagents : m.statuses).erase(id); });
    }
    changePane(block, [&](PaneMeta& m) { m.shown = shownOf(payload); });
}

void Workspace::clipboardWritten(const EventEnvelope& event, const JSONValue::Object& payload) {
    const std::string* text = stringMember(payload, "text");
    if (!text) return;
    // Output of a background pane must not silently swap what the person
    // pastes next.
    const bool fromFocused = event.sessionID == std::optional<std::string>(sessionID_) && event.blockID &&
                             !tab().focus.empty() && *event.blockID == tab().focus;
    // An event without a session or pane counts as background, and so does any event while the
    // selected tab has no focused pane; such text is written only if the service allows any pane.
    if (fromFocused || services_.clipboardFromAnyPane()) services_.writeClipboard(*text);
}

}  // namespace app
