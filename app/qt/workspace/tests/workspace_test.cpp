// The workspace store driven directly: snapshots, events and replies come
// from an in-memory daemon link.
#include "app/qt/workspace/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "app/qt/tests/workspace_fixture.h"

namespace app {
namespace {

using namespace workspace_fixture;


TEST(Workspace, StartUpReadsDefaultsAndHooksItself) {
    const struct {
        std::map<std::string, std::string> strings;
        std::map<std::string, bool> bools;
        AppearanceMode appearance;
        TabStripLayout layout;
        bool background;
    } cases[] = {
        {{}, {}, AppearanceMode::system, TabStripLayout::horizontal, true},
        {{{"appearance", "Dark"}, {"tabStripLayout", "Vertical"}}, {}, AppearanceMode::system,
         TabStripLayout::horizontal, true},
        {{{"appearance", "dark"}, {"tabStripLayout", "vertical"}}, {{"backgroundImageEnabled", false}},
         AppearanceMode::dark, TabStripLayout::vertical, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.services.strings = c.strings;
        f.services.bools = c.bools;
        f.make();
        EXPECT_EQ(f.store->appearance(), c.appearance);
        EXPECT_EQ(f.store->tabStripLayout(), c.layout);
        EXPECT_EQ(f.store->backgroundImageEnabled(), c.background);
        EXPECT_TRUE(f.started);
        EXPECT_EQ(f.store->name(), "Workspace");
        EXPECT_EQ(f.store->tab().id, "");
    }
}

TEST(Workspace, FirstTabIsRequestedOnceAndAgainAfterAFailure) {
    Fixture f;
    f.services.bools["serverListenOnTailnet"] = true;
    f.hooks.onSnapshot(snapshot("i1", 5, {session("default", "Main", {})}));
    // The start-up publishes the appearance once, and every snapshot again.
    EXPECT_EQ(f.services.calls, (std::vector<std::string>{"appearance", "hosts", "appearance"}));
    ASSERT_EQ(f.daemon.requests.size(), 3u);
    EXPECT_EQ(f.daemon.requests[0].body,
              (JSONValue::Object{{"type", "layout.tab"}, {"session", "default"}, {"label", "Shell"},
                                 {"cols", 80}, {"rows", 24}}));
    EXPECT_EQ(f.daemon.requests[1].body.at("type"), JSONValue("ui.actions.register"));
    EXPECT_EQ(f.daemon.requests[2].body.at("type"), JSONValue("server.listen"));
    f.daemon.requests.erase(f.daemon.requests.begin() + 1);  // the registration: see the agent action tests

    // Still no tab while the request is in flight: nothing more is asked.
    f.store->apply(snapshot("i1", 6, {session("default", "Main", {})}));
    EXPECT_EQ(f.daemon.requests.size(), 2u);
    f.daemon.answer(Error("no shell"));
    EXPECT_EQ(f.store->commandError(), "no shell");
    f.store->apply(snapshot("i1", 7, {session("default", "Main", {})}));
    ASSERT_EQ(f.daemon.requests.size(), 2u);
    EXPECT_EQ(f.daemon.requests.back().body.at("type"), JSONValue("layout.tab"));
    EXPECT_FALSE(f.store->commandError());  // the snapshot cleared it

    // Accepted: the store refreshes until the tab arrives.
    Msg spawned;
    spawned.type = "spawned";
    f.daemon.requests.pop_front();  // the listen request
    f.daemon.answer(spawned);
    EXPECT_EQ(f.daemon.snapshotRequests, 1);
    f.daemon.answerSnapshot(snapshot("i1", 9, {session("default", "Main", {"w1"})}));
    EXPECT_FALSE(f.store->refreshing());
    ASSERT_EQ(f.store->tabs().size(), 1u);
    EXPECT_EQ(f.store->tab().focus, "default.w1");
    EXPECT_TRUE(f.daemon.requests.empty());
}

TEST(Workspace, SnapshotsAreAcceptedInOrderAndANewInstanceResets) {
    Fixture f;
    f.store->apply(snapshot("i1", 10, {session("default", "Main", {"a", "b"})}));
    EXPECT_EQ(f.store->selected(), 1);
    f.store->apply(event(11, "terminal", "title_changed", {{"title", "vim"}}, "default", "default.a"));
    EXPECT_EQ(f.store->meta("default.a").title, "vim");
    f.terminals.view("default.a");
    f.store->createTab(std::nullopt, std::nullopt, [](bool) {});
    f.store->disconnected();
    EXPECT_EQ(f.store->commandError(), "Reconnecting to daemon\u2026");
    // A request the lost link cut off fails after the notice and keeps it.
    ASSERT_EQ(f.daemon.requests.back().body.at("type"), JSONValue("layout.tab"));
    f.daemon.requests.back().handler(Error("daemon disconnected"));
    EXPECT_EQ(f.store->commandError(), "Reconnecting to daemon\u2026");

    // Older than an applied event: ignored, error kept.
    f.store->apply(snapshot("i1", 10, {session("default", "Main", {})}));
    EXPECT_EQ(f.store->tabs().size(), 2u);
    EXPECT_TRUE(f.store->commandError());
    // Same sequence as the latest event: accepted; the title stays as a base.
    // An agent runs in the first pane.
    EventSnapshot latest = snapshot("i1", 11, {session("default", "Main", {"a", "b"})});
    latest.sessions["default"].blocks["default.a"].foreground =
        ForegroundProcess{"claude", "/", 1, std::nullopt, std::nullopt};
    f.store->apply(latest);
    EXPECT_FALSE(f.store->commandError());
    EXPECT_EQ(f.store->meta("default.a").title, "vim");
    // The second runs a program known by no logo: the notice names it.
    f.store->apply(event(12, "terminal", "process_changed",
                         {{"foreground", JSONValue::Object{{"name", "top"}}}}, "default", "default.b"));

    // Another daemon: views and metadata start again, whatever the sequence.
    // A pane id it reuses gets a view of its new terminal in the old one's
    // place; the person is told once what ended.
    const std::shared_ptr<RecordingPane> old = f.views.at("default.a");
    f.store->apply(snapshot("i2", 3, {session("default", "Main", {"a"})}));
    EXPECT_TRUE(old->removed);
    ASSERT_EQ(f.terminals.views().size(), 1u);
    EXPECT_NE(f.terminals.existingView("default.a"), old);
    EXPECT_EQ(f.views.at("default.a")->predecessor, old.get());
    EXPECT_EQ(f.store->meta("default.a").title, "Shell");
    EXPECT_EQ(f.store->latestEventSequence(), 3u);
    const std::string restarted =
        "The daemon restarted and the programs in 2 panes ended: Claude Code /, top ~";
    EXPECT_EQ(f.store->notice(), restarted);

    // The person must learn it: it stays until dismissed, under the notices
    // that come and go meanwhile.
    EXPECT_TRUE(f.store->noticeDismissable());
    f.store->showNotice("Using Orvane terminal defaults");
    EXPECT_FALSE(f.store->noticeDismissable());
    ASSERT_TRUE(waitFor([&] { return f.store->notice() == restarted; }, 10000));
    EXPECT_TRUE(f.store->noticeDismissable());
    f.store->apply(snapshot("i2", 4, {session("default", "Main", {"a"})}));
    EXPECT_EQ(f.store->notice(), restarted);
    int changes = 0;
    QObject::connect(f.store.get(), &Workspace::noticeChanged, [&] { ++changes; });
    f.store->dismissNotice();
    EXPECT_EQ(f.store->notice(), std::nullopt);
    EXPECT_EQ(changes, 1);
}

TEST(Workspace, AClientThatGivesUpSaysWhyInTheNotice) {
    Fixture f;
    ASSERT_TRUE(f.hooks.onGiveUp);
    f.hooks.onGiveUp(Error("cannot launch /opt/x/orvane-daemon: No such file or directory", ENOENT));
    EXPECT_EQ(f.store->notice(), "cannot launch /opt/x/orvane-daemon: No such file or directory");
}

TEST(Workspace, CurrentWorkspaceFallsBackAndSessionsSortNaturally) {
    Fixture f;
    f.store->apply(snapshot("i1", 1, {session("w10", "Work 10", {"x"}), session("w2", "Work 2", {"x"}),
                                      session("a", "alpha", {"x"})}));
    EXPECT_EQ(f.store->sessionID(), "a");
    std::vector<std::string> labels;
    for (const SessionSnapshot* s : f.store->sessions()) labels.push_back(s->label);
    EXPECT_EQ(labels, (std::vector<std::string>{"alpha", "Work 2", "Work 10"}));
    f.store->apply(snapshot("i1", 2, {session("w10", "Work 10", {"x"}), session("w2", "Work 2", {"x"})}));
    EXPECT_EQ(f.store->sessionID(), "w10");  // plain string order
    f.store->apply(snapshot("i1", 3, {}));
    EXPECT_EQ(f.store->sessionID(), "default");
    EXPECT_TRUE(f.store->tabs().empty());
    EXPECT_TRUE(f.daemon.requests.empty());  // no workspace: no tab requested
}

TEST(Workspace, RefreshRunsOnceAndStopsWhenTheWorkspaceCaughtUp) {
    Fixture f;
    f.store->apply(snapshot("i1", 1, {session("default", "Main", {"a"}, 3), session("other", "O", {"b"}, 1)}));
    f.store->apply(event(2, "session", "session_view_changed", {{"revision", 15}}, "default"));
    f.store->apply(event(3, "session", "session_view_changed", {{"revision", 12}}, "default"));
    f.store->apply(event(4, "session", "session_view_changed", {{"revision", -3}}, "default"));
    f.store->apply(event(5, "session", "window_created", {}, "default"));
    EXPECT_EQ(f.store->requiredRevision(), 15u);
    EXPECT_EQ(f.daemon.snapshotRequests, 1);
    f.daemon.answerSnapshot(snapshot("i1", 5, {session("default", "Main", {"a"}, 14)}));
    EXPECT_EQ(f.daemon.snapshotRequests, 2);  // not there yet: asks again

    // The current workspace went away meanwhile: its required revision means
    // nothing for the one that replaces it, so the loop ends.
    f.daemon.answerSnapshot(snapshot("i1", 6, {session("other", "O", {"b"}, 1)}));
    EXPECT_EQ(f.store->sessionID(), "other");
    EXPECT_FALSE(f.store->refreshing());
    EXPECT_EQ(f.daemon.snapshotRequests, 2);

    // A failed refresh shows its error and ends; another workspace's change
    // only refreshes.
    f.store->apply(event(7, "session", "session_view_changed", {{"revision", 99}}, "default"));
    EXPECT_EQ(f.store->requiredRevision(), 0u);
    f.daemon.answerSnapshot(Error("snapshot reply missing state"));
    EXPECT_EQ(f.store->commandError(), "snapshot reply missing state");
    EXPECT_FALSE(f.store->refreshing());
}

TEST(Workspace, PaneEventsChangeMetadata) {
    Fixture f;
    SessionSnapshot remote = session("r", "Remote", {"t"});
    remote.remote = RemoteHost{"h", "kali-box", "192.168.64.5", std::nullopt, 22};
    f.store->apply(snapshot("i1", 1, {session("default", "Main", {"a"}), remote}));
    int metaChanges = 0;
    QObject::connect(f.store.get(), &Workspace::metasChanged, [&] { ++metaChanges; });

    f.store->apply(event(2, "terminal", "title_changed", {{"title", "x"}}, "default", "ghost"));
    EXPECT_EQ(metaChanges, 1);  // written back unchanged
    f.store->apply(event(3, "terminal", "bell", {}, "default", "default.a"));
    f.store->apply(event(4, "session", "window_label_changed", {}, "default"));
    EXPECT_EQ(metaChanges, 1);
    EXPECT_EQ(f.store->latestEventSequence(), 4u);

    f.store->apply(event(5, "terminal", "pwd_changed", {{"pwd", "file:///home/ada/src/"}}, "default", "default.a"));
    EXPECT_EQ(f.store->meta("default.a").pwd, "/home/ada/src");
    EXPECT_EQ(f.store->meta("default.a").cwd, "~/src");
    const JSONValue::Object foreground{{"name", "bash"}, {"cwd", "/tmp"},
                                       {"argv", JSONValue::Array{"bash", 3, "-c", "claude"}}};
    f.store->apply(event(6, "terminal", "process_changed", {{"foreground", foreground}}, "default", "default.a"));
    EXPECT_EQ(f.store->meta("default.a").program, Program(Program::Kind::claude));
    EXPECT_EQ(f.store->meta("default.a").pwd, "/home/ada/src");  // had one already

    f.store->apply(event(7, "terminal", "process_changed", {{"foreground", JSONValue::Object{{"name", "zsh"}, {"cwd", "/tmp"}}}}, "r", "r.t"));
    EXPECT_EQ(f.store->meta("r.t").program, Program(Program::Kind::kali));
    EXPECT_EQ(f.store->meta("r.t").pwd, "/tmp");
}

TEST(Workspace, StatusRecordsNotifyWhenThePaneTurnsBlockedOrDone) {
    Fixture f;
    f.store->apply(snapshot("i1", 1, {session("default", "Main", {"a", "b"})}));
    const std::string pane = "default.a";
    auto changed = [&](std::uint64_t seq, std::string id, JSONValue::Object record, std::optional<std::string> shown) {
        JSONValue::Object payload{{"id", id}, {"record", record}};
        if (shown) payload["shown"] = *shown;
        f.store->apply(event(seq, "terminal", "program_status_changed", payload, "default", pane));
    };
    changed(2, "main", {{"state", "working"}}, "main");
    changed(3, "main", {{"state", "error"}}, "main");
    changed(4, "main", {{"state", "error"}}, "main");
    changed(5, "agent/x", {{"state", "blocked"}}, "main");
    changed(6, "main", {{"msg", "no state"}}, "main");
    EXPECT_EQ(f.services.calls.back(), "notify default.a");
    EXPECT_EQ(std::count(f.services.calls.begin(), f.services.calls.end(), "notify default.a"), 1);
    EXPECT_EQ(f.store->meta(pane).statuses.size(), 1u);
    EXPECT_EQ(f.store->meta(pane).subagents.size(), 1u);
    EXPECT_EQ(f.services.badge, 1);

    f.store->apply(event(7, "terminal", "program_status_removed", {{"ids", JSONValue::Array{"main", 4}}}, "default", pane));
    EXPECT_TRUE(f.store->meta(pane).statuses.empty());
    EXPECT_FALSE(f.store->meta(pane).shown);
    EXPECT_EQ(f.services.badge, 0);
    changed(8, "main", {{"state", "done"}}, "main");
    EXPECT_EQ(std::count(f.services.calls.begin(), f.services.calls.end(), "notify default.a"), 2);

    // The working record ends and leaves a finished one shown: the pane turns done.
    changed(9, "main", {{"state", "working"}}, "main");
    changed(10, "task", {{"state", "done"}}, "main");
    f.store->apply(event(11, "terminal", "program_status_removed",
                         {{"ids", JSONValue::Array{"main"}}, {"shown", "task"}}, "default", pane));
    EXPECT_EQ(f.store->meta(pane).status(), "completed");
    EXPECT_EQ(std::count(f.services.calls.begin(), f.services.calls.end(), "notify default.a"), 3);
}

// A record reaches the store by whichever way comes first: its event, a
// refresh, the resync after a gap, or the first snapshot of a new connection;
// the event may come after the snapshot that holds it, or before the store
// holds the pane. The pane tells once all the same, on the desktop and to the
// phone of someone away; only the snapshot the app starts with tells nothing.
TEST(Workspace, APaneThatTurnsBlockedOrDoneTellsOnceWhicheverWayTheRecordArrives) {
    const std::string pane = "default.b";
    // Workspace "default" with tab a and, unless left out, tab b whose agent
    // reports `state`.
    auto model = [&](std::uint64_t sequence, const std::string& state, bool withB = true) {
        SessionSnapshot s = session("default", "Main", withB ? std::vector<std::string>{"a", "b"}
                                                             : std::vector<std::string>{"a"});
        if (withB) {
            s.blocks[pane].statuses.records["task"] = ProgramStatus{state};
            s.blocks[pane].statuses.shown = "task";
        }
        return snapshot("i1", sequence, {s});
    };
    auto report = [&](std::uint64_t sequence, const std::string& state) {
        const JSONValue::Object payload{
            {"id", "task"}, {"record", JSONValue::Object{{"state", state}}}, {"shown", "task"}};
        return event(sequence, "terminal", "program_status_changed", payload, "default", pane);
    };
    auto refreshWith = [](Fixture& f, const EventSnapshot& s) {
        f.store->refresh();
        f.daemon.answerSnapshot(s);
    };
    using Steps = std::function<void(Fixture&, const std::string& state)>;
    const struct {
        const char* arrival;
        Steps steps;
        int tells;
    } cases[] = {
        {"the event, then a refresh holding it",
         [&](Fixture& f, const std::string& state) {
             f.hooks.onSnapshot(model(1, "working"));
             f.store->apply(report(2, state));
             refreshWith(f, model(2, state));
         },
         1},
        {"a refresh holding it overtakes the event",
         [&](Fixture& f, const std::string& state) {
             f.hooks.onSnapshot(model(1, "working"));
             refreshWith(f, model(2, state));
             f.store->apply(report(2, state));
         },
         1},
        {"the event comes before the pane's tab",
         [&](Fixture& f, const std::string& state) {
             f.hooks.onSnapshot(model(1, "working", false));
             f.store->apply(report(2, state));
             refreshWith(f, model(2, state));
         },
         1},
        {"a resync brings only the snapshot",
         [&](Fixture& f, const std::string& state) {
             f.hooks.onSnapshot(model(1, "working"));
             f.hooks.onSnapshot(model(7, state));
         },
         1},
        {"a reconnect to the same daemon",
         [&](Fixture& f, const std::string& state) {
             f.hooks.onSnapshot(model(1, "working"));
             f.hooks.onDisconnect();
             f.hooks.onSnapshot(model(3, state));
         },
         1},
        {"the app starts while the agent waits",
         [&](Fixture& f, const std::string& state) { f.hooks.onSnapshot(model(3, state)); },
         0},
    };
    for (const auto& c : cases) {
        for (const std::string state : {"blocked", "done"}) {
            SCOPED_TRACE(std::string(c.arrival) + ", " + state);
            Fixture f;
            f.services.atMac = false;
            c.steps(f, state);
            std::vector<std::string> told, pushed;
            for (const Notification& n : f.services.notifications) told.push_back(n.pane + " " + n.title);
            for (const PhoneNotification& p : f.services.pushes) pushed.push_back(p.pane + " " + p.title);
            // The shell pane is named by the record it holds, as its status line is.
            const std::string once = pane + (state == "done" ? " task finished" : " task needs you");
            const std::vector<std::string> expected(static_cast<std::size_t>(c.tells), once);
            EXPECT_EQ(told, expected);
            EXPECT_EQ(pushed, expected);
            EXPECT_EQ(f.services.badge, state == "blocked" ? 1 : 0);
        }
    }
}

TEST(Workspace, ExitAndPreviewAndClipboardEvents) {
    Fixture f;
    f.store->apply(snapshot("i1", 1, {session("default", "Main", {"a", "b"}), session("o", "O", {"c"})}));
    auto view = f.terminals.view("default.a");
    f.daemon.answer(testing::attachedReply("", 0));
    f.store->apply(event(2, "terminal", "child_exited", {{"exit_code", 1.5}}, "default", "default.a"));
    EXPECT_EQ(f.store->meta("default.a").ended, "exited");
    EXPECT_EQ(f.views.at("default.a")->fed, TerminalStore::exitNotice(std::nullopt));
    EXPECT_FALSE(view->terminal);

    f.store->apply(event(3, "terminal", "preview_requested", {{"path", "a.md"}}, "o", "o.c"));
    f.store->apply(event(4, "terminal", "preview_requested", {{"path", "b.md"}}, "default", "default.b"));
    // Only the focused pane (the selected tab's, "b") may set the clipboard.
    f.store->apply(event(5, "terminal", "clipboard_written", {{"text", "from a"}}, "default", "default.a"));
    f.store->apply(event(6, "terminal", "clipboard_written", {{"text", "from c"}}, "o", "o.c"));
    f.store->apply(event(7, "terminal", "clipboard_written", {{"text", "from b"}}, "default", "default.b"));
    f.services.anyPaneClipboard = true;
    f.store->apply(event(8, "terminal", "clipboard_written", {{"text", "allowed"}}, "o", "o.c"));
    EXPECT_EQ(f.services.calls, (std::vector<std::string>{"appearance", "hosts", "preview b.md -",
                                                          "clipboard from b", "clipboard allowed"}));
}

}  // namespace
}  // namespace app
