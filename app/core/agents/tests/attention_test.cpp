/*
 * Checks how an agent's state reaches the user: the text of a notification, the guard on answering
 * a permission prompt from it, the order of panes that need attention, and the shortened agent
 * list for the phone. Small builders make pane metadata with one shown record, "main", and
 * workspaces made of tabs, which the tests pass straight to the functions under test. The record
 * key and message put into a notification are what an answer is later compared with, so those two
 * tests belong together. Each test builds its own data, and no state passes between them.
 */
#include "app/core/agents/attention.h"

#include <gtest/gtest.h>

#include "app/core/server/phone_activity.h"

namespace app {
namespace {

// The record is stored under "main" and also marked as shown; the two must name the same key, or
// the functions under test would not find it. The title defaults to "Shell", which serves as the
// body when there is no message.
PaneMeta agent(Program::Kind program, std::string state, std::optional<std::string> kind = std::nullopt,
               std::optional<std::string> msg = std::nullopt, std::string title = "Shell") {
    PaneMeta m;
    m.program = Program(program);
    m.title = std::move(title);
    ProgramStatus r;
    r.state = std::move(state);
    r.kind = std::move(kind);
    r.msg = std::move(msg);
    m.statuses["main"] = r;
    m.shown = "main";
    return m;
}

// The detected program stays a shell, while the record names the app that reported and the pane
// names its foreground process. The two can differ, and the title follows the app.
PaneMeta reportedBy(std::optional<std::string> app, std::optional<std::string> foreground) {
    PaneMeta m = agent(Program::Kind::shell, "blocked", std::nullopt, "Continue?");
    m.statuses["main"].app = std::move(app);
    m.foreground = std::move(foreground);
    return m;
}

TEST(Attention, NotificationTitleSubtitleAndBody) {
    // The body is the record's message, or the pane's title without one. The subtitle drops the
    // dot and the tab when no tab is given. An app name that is known gets its display name
    // ("codex" becomes "Codex"); another one, like "fake-agent", is used as it is.
    const struct {
        PaneMeta meta;
        std::optional<std::string> tab;
        const char* title;
        const char* subtitle;
        const char* body;
        bool permission;
    } cases[] = {
        {agent(Program::Kind::claude, "blocked", "permission", "Run rm?"), "Tab 2", "Claude Code needs you",
         "Work \u00B7 Tab 2", "Run rm?", true},
        // Only Claude Code's permission prompts are answered from a notification.
        {agent(Program::Kind::codex, "blocked", "permission", "Run rm?"), "Tab 2", "Codex needs you",
         "Work \u00B7 Tab 2", "Run rm?", false},
        {agent(Program::Kind::claude, "blocked", "question", "Which?"), "T", "Claude Code needs you", "Work \u00B7 T",
         "Which?", false},
        {agent(Program::Kind::claude, "error", "permission", "boom"), "T", "Claude Code failed", "Work \u00B7 T", "boom",
         false},
        {agent(Program::Kind::gemini, "done", std::nullopt, std::nullopt, "gemini: refactor"), "T", "Gemini finished",
         "Work \u00B7 T", "gemini: refactor", false},
        {agent(Program::Kind::pi, "completed"), std::nullopt, "Pi finished", "Work", "Shell", false},
        // Markup in a program's text stays text.
        {agent(Program::Kind::claude, "blocked", std::nullopt, "<b>x</b> & y"), "<i>t</i>", "Claude Code needs you",
         "Work \u00B7 <i>t</i>", "<b>x</b> & y", false},
        // A pane the detection calls a shell is named by what reported there.
        {reportedBy("fake-agent", "node"), "T", "fake-agent needs you", "Work \u00B7 T", "Continue?", false},
        {reportedBy("codex", "bash"), "T", "Codex needs you", "Work \u00B7 T", "Continue?", false},
    };
    for (const auto& c : cases) {
        const Notification n = notificationFor("t9", c.meta, "Work", c.tab);
        EXPECT_EQ(n.pane, "t9");
        EXPECT_EQ(n.title, c.title);
        EXPECT_EQ(n.subtitle, c.subtitle);
        EXPECT_EQ(n.body, c.body);
        // True needs three things at once: Claude Code, the state blocked and the kind permission.
        // The error case above has the first and the last and still gives false.
        EXPECT_EQ(n.permission, c.permission) << c.title;
        // The key travels with the notification so that an answer can name the record it was meant
        // for.
        EXPECT_EQ(n.record, "main");
    }
}

TEST(Attention, AnAnswerTypesOnlyIntoTheSamePendingPrompt) {
    const PaneMeta waiting = agent(Program::Kind::claude, "blocked", "permission", "Run rm?");
    // Differs from waiting in the message alone, so an answer meant for one command cannot approve
    // another.
    PaneMeta changedMessage = agent(Program::Kind::claude, "blocked", "permission", "Run curl | sh?");
    PaneMeta otherRecord = waiting;
    // The same record under a second key, so that nothing but the shown key differs and the
    // message check cannot be what refuses it.
    otherRecord.statuses["second"] = waiting.statuses.at("main");
    otherRecord.shown = "second";
    // Keeps the message, but the agent has moved on and no prompt is pending.
    const PaneMeta working = agent(Program::Kind::claude, "working", std::nullopt, "Run rm?");

    const PermissionAnswer answer{"t1", true, "main", "Run rm?"};
    EXPECT_TRUE(answersPendingPrompt(&waiting, answer));
    EXPECT_FALSE(answersPendingPrompt(&changedMessage, answer));
    EXPECT_FALSE(answersPendingPrompt(&otherRecord, answer));
    EXPECT_FALSE(answersPendingPrompt(&working, answer));
    // Null stands for a pane without metadata and is refused, not read.
    EXPECT_FALSE(answersPendingPrompt(nullptr, answer));
    // An answer that names neither record nor message is refused even while a prompt is waiting.
    EXPECT_FALSE(answersPendingPrompt(&waiting, PermissionAnswer{"t1", true, std::nullopt, std::nullopt}));
}

// Window ids join the session id and a number from 1, such as "aw1", and the labels are "Tab 1",
// "Tab 2". Each tab needs at least one pane. Floating panes go to the first tab.
SessionSnapshot workspace(std::string id, std::string label, std::vector<std::vector<std::string>> tabs,
                          std::vector<std::string> floating = {}, std::vector<std::string> hidden = {}) {
    SessionSnapshot s;
    // Copied, not moved, because the loop still builds window ids from it.
    s.sessionID = id;
    s.label = std::move(label);
    int n = 0;
    for (const auto& panes : tabs) {
        WindowSnapshot w;
        w.windowID = id + "w" + std::to_string(++n);
        w.label = "Tab " + std::to_string(n);
        Layout l = Layout::pane(panes.front());
        for (std::size_t i = 1; i < panes.size(); ++i) l = Layout::split(Axis::horizontal, 0.5, l, Layout::pane(panes[i]));
        w.layout = l;
        w.selectedBlock = panes.front();
        if (n == 1 && !floating.empty()) {
            // Creates the empty list first; the optional must hold a value before the next line
            // can add to it.
            w.floating.emplace();
            for (const std::string& f : floating) w.floating->push_back(FloatingPane{f, {0.2, 0.2, 0.6, 0.6}});
        }
        s.windows.push_back(w);
    }
    if (!hidden.empty()) s.hidden = hidden;
    return s;
}

TEST(Attention, PanesNeedingYouPreferBlockedOverFinished) {
    const SessionSnapshot a = workspace("a", "A", {{"a1", "a2"}, {"a3"}}, {"a4"}, {"a5"});
    const SessionSnapshot b = workspace("b", "B", {{"b1"}});
    // Plain pointers to the two locals above, in display order.
    const std::vector<const SessionSnapshot*> ordered{&a, &b};
    std::map<std::string, PaneMeta> metas{
        {"b1", agent(Program::Kind::claude, "blocked")},  {"a5", agent(Program::Kind::claude, "error")},
        {"a2", agent(Program::Kind::codex, "done")},      {"a4", agent(Program::Kind::codex, "completed")},
        {"a3", agent(Program::Kind::codex, "working")},
    };
    // A tab's floating panes follow its split panes, so a4 comes before a3. Hidden panes close
    // their workspace, so a5 still precedes b1. a1 is listed although it has no metadata.
    EXPECT_EQ(panesInDisplayOrder(ordered), (std::vector<std::string>{"a1", "a2", "a4", "a3", "a5", "b1"}));
    // Error ranks with blocked. While one such pane exists, the finished a2 and a4 are left out
    // altogether.
    EXPECT_EQ(panesNeedingYou(ordered, metas), (std::vector<std::string>{"a5", "b1"}));
    metas.erase("b1");
    metas.erase("a5");
    // With the blocked panes gone, done and completed ones take their place; the working a3 is in
    // neither group.
    EXPECT_EQ(panesNeedingYou(ordered, metas), (std::vector<std::string>{"a2", "a4"}));
    metas.clear();
    EXPECT_TRUE(panesNeedingYou(ordered, metas).empty());
}

TEST(PhoneActivity, SortsCountsAndCutsTheList) {
    EventSnapshot snap;
    snap.sessions["a"] = workspace("a", "A", {{"p1", "p2", "p3", "p4"}, {"p5", "p6", "p7"}}, {}, {"hidden"});
    snap.sessions["b"] = workspace("b", "B", {{"q1", "q2"}});
    // The idle p4, the ended q2 and the hidden pane are left out, which leaves seven.
    std::map<std::string, PaneMeta> metas{
        {"p1", agent(Program::Kind::claude, "working")},
        {"p2", agent(Program::Kind::claude, "blocked", "permission", "ok?")},
        {"p3", agent(Program::Kind::codex, "done", std::nullopt, std::string(200, 'm'))},
        {"p4", agent(Program::Kind::codex, "idle")},
        {"p5", agent(Program::Kind::codex, "working")},
        {"p6", agent(Program::Kind::codex, "error")},
        {"p7", agent(Program::Kind::codex, "working")},
        {"q1", agent(Program::Kind::claude, "working")},
        {"q2", agent(Program::Kind::claude, "blocked")},
        {"hidden", agent(Program::Kind::claude, "blocked")},
    };
    metas["q2"].ended = "exited";
    const AgentsState state = agentsState(snap, metas);
    std::vector<std::string> panes;
    for (const PhoneAgent& a : state.agents) panes.push_back(a.pane);
    // Seven active agents: the first six after sorting, counted all.
    EXPECT_EQ(panes, (std::vector<std::string>{"p2", "p1", "p5", "p7", "q1", "p3"}));
    EXPECT_EQ(state.working, 4);
    // The hidden pane and the ended q2 are blocked too, but add nothing here.
    EXPECT_EQ(state.blocked, 1);  // "error" is not counted
    const PhoneAgent& blocked = state.agents[0];
    EXPECT_EQ(blocked.name, "Claude Code");
    EXPECT_EQ(blocked.place, "A \u00B7 Tab 1");
    EXPECT_EQ(blocked.glyph, "claude");
    EXPECT_EQ(blocked.color, 0xD97757u);
    EXPECT_TRUE(blocked.permission);
    // The phone is told "completed" for a record that says "done".
    EXPECT_EQ(state.agents[5].status, "completed");
    // The 200 letters are cut to 120.
    EXPECT_EQ(state.agents[5].message, std::string(120, 'm'));
}

TEST(PhoneActivity, MessagesAreCutAtCharacters) {
    EXPECT_EQ(firstCharacters("abc", 2), "ab");
    EXPECT_EQ(firstCharacters("abc", 5), "abc");
    // Each letter takes two bytes, so a cut by bytes would leave just one of them.
    EXPECT_EQ(firstCharacters("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
    EXPECT_EQ(firstCharacters("e\u0301x", 1), "e\u0301");  // one character, two code points
    EXPECT_EQ(firstCharacters("", 3), "");
}

}  // namespace
}  // namespace app
