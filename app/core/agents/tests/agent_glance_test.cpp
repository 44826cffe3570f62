// What the tab lists, the agent summary and the agent cards say about a
// workspace's agents: counts and texts, row states, task state, the tile
// stack's geometry and which tabs and records are listed.
#include <gtest/gtest.h>

#include "app/core/agents/agent_rows.h"
#include "app/core/agents/agent_summary.h"
#include "app/core/workspace/tab_lists.h"
#include "app/core/workspace/tab_task_state.h"
#include "app/core/workspace/tile_stack.h"

namespace app {
namespace agent_glance_test {

// Pane metadata by id. The function from lookup points back at this object, so edits made after
// taking it are seen, and the object must outlive it.
struct Metas {
    std::map<std::string, PaneMeta> metas;
    // Answers for ids without an entry: no records, no label, a plain shell.
    PaneMeta fallback;
    PaneMetaLookup lookup() const {
        return [this](const std::string& id) -> const PaneMeta& {
            auto it = metas.find(id);
            return it == metas.end() ? fallback : it->second;
        };
    }
    // Adds an entry on first use, which is how the tests below create their panes.
    PaneMeta& operator[](const std::string& id) { return metas[id]; }
};

// A record with the given state word, passed on unchanged, so that tests can also use words the
// code does not know. A title or message left out is absent, which is different from an empty one.
ProgramStatus record(std::string state, std::optional<std::string> title = std::nullopt,
                     std::optional<std::string> msg = std::nullopt) {
    ProgramStatus r;
    r.state = std::move(state);
    r.title = std::move(title);
    r.msg = std::move(msg);
    return r;
}

// A tab labelled with its own id and focused on its first pane; panes must hold at least one id.
Tab tab(const std::string& id, std::vector<std::string> panes, std::vector<std::string> floating = {}) {
    Tab t;
    t.id = id;
    t.label = id;
    t.layout = Layout::pane(panes.front());
    // Splits nest to the left, so walking the layout gives the panes in the order of the list.
    for (std::size_t i = 1; i < panes.size(); ++i)
        t.layout = Layout::split(Axis::vertical, 0.5, t.layout, Layout::pane(panes[i]));
    for (const std::string& f : floating) t.floating.push_back(FloatingPane{f, {0.1, 0.1, 0.5, 0.5}});
    t.focus = panes.front();
    return t;
}

// The same tab in the form a session snapshot carries, built through tab so that both forms agree
// on layout and focus.
WindowSnapshot window(const std::string& id, std::vector<std::string> panes,
                      std::vector<std::string> floating = {}) {
    const Tab t = tab(id, std::move(panes), std::move(floating));
    WindowSnapshot w;
    w.windowID = t.id;
    w.layout = t.layout;
    w.selectedBlock = t.focus;
    std::vector<FloatingPane> f = t.floating;
    // The field is set for a non-empty list alone; a window without floating panes has no list
    // rather than an empty one.
    if (!f.empty()) w.floating = f;
    return w;
}

TEST(AgentSummary, CountsTheRecordsOfTheCurrentWorkspacesTabs) {
    Metas m;
    // Blocked and error both count as needing attention: two here and the blocked one of b make 3.
    m["a"].statuses = {{"", record("blocked")}, {"x", record("error")}};
    // One pane can add to several counts, because its records are counted one by one: here one
    // each for attention, working and done.
    m["b"].statuses = {{"", record("blocked")}, {"w", record("working")}, {"d", record("done")}};
    m["f"].statuses = {{"", record("done")}};
    m["h"].statuses = {{"", record("working")}};  // hidden: in no tab
    // None of these words adds to a count. If "completed" were taken for done, or "Working" for
    // working, the totals would be 3 done and 2 working.
    m["i"].statuses = {{"", record("idle")}, {"c", record("completed")}, {"W", record("Working")}};
    m["n"].subagents = {{"agent/s", record("working")}};  // subagents are not counted
    SessionSnapshot s;
    s.windows = {window("w1", {"a", "b"}, {"f"}), window("w2", {"i", "n"})};
    s.hidden = std::vector<std::string>{"h"};
    // The snapshot goes in as a pointer, so a missing workspace can be passed as null, which
    // yields no states.
    const AgentCounts counts = countAgentStates(sessionAgentStates(&s, m.lookup()));
    // In the order attention, working, done. The two done records are b's and the one of the
    // floating pane f.
    EXPECT_EQ(counts, (AgentCounts{3, 1, 2}));
    EXPECT_EQ(sessionAgentStates(nullptr, m.lookup()), std::vector<std::string>{});
    EXPECT_EQ(countAgentStates({}), AgentCounts{});
    EXPECT_EQ(attentionHelp(3), "3 need attention");
    EXPECT_EQ(workingHelp(1), "1 working");
    EXPECT_EQ(doneHelp(2), "2 done");
}

TEST(AgentRows, StateLabelAndColourOfAnAgent) {
    struct Case {
        std::string name;
        std::map<std::string, ProgramStatus> statuses;
        // The key of the shown record. The empty string is a real key here, so "no record shown"
        // needs the absent value.
        std::optional<std::string> shown;
        bool ended;
        AgentRowState state;
    };
    // The first text is the label and the second the name of the colour, absent where the row has
    // none. Failed and Needs you share the "blocked" colour, so the label alone tells them apart.
    const Case cases[] = {
        {"exited whatever its records say", {{"", record("working")}}, "", true, {"Exited", std::nullopt}},
        {"no shown record", {{"", record("working")}}, std::nullopt, false, {"Idle", std::nullopt}},
        {"shown record in error", {{"", record("error")}}, "", false, {"Failed", "blocked"}},
        {"blocked while another record is in error",
         {{"", record("blocked")}, {"x", record("error")}},
         "",
         false,
         {"Failed", "blocked"}},
        {"blocked", {{"", record("blocked")}}, "", false, {"Needs you", "blocked"}},
        {"working", {{"", record("working")}}, "", false, {"Working", "working"}},
        {"done", {{"", record("done")}}, "", false, {"Done", "done"}},
        {"idle", {{"", record("idle")}}, "", false, {"Idle", std::nullopt}},
        {"a word outside the table", {{"", record("sleeping")}}, "", false, {"Idle", std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaneMeta m;
        m.statuses = c.statuses;
        m.shown = c.shown;
        if (c.ended) m.ended = "exited";
        // An ended pane is decided first, then a pane without a shown record. After that an error
        // in a record that is not shown still turns a blocked agent into Failed.
        EXPECT_EQ(agentRowState(m), c.state);
    }
}

TEST(AgentRows, CardCountsNativeRowsAndTexts) {
    // Two agents and one native: one agent completed, the native done.
    std::map<std::string, PaneMeta> metas;
    metas["c"].statuses = {{"", record("done")}};
    // Points at the record with the empty key set just above; without it the agent would have no
    // shown record.
    metas["c"].shown = "";
    metas["d"].statuses = {{"", record("working")}};
    metas["d"].shown = "";
    // The empty title is deliberate: nativeAgentLabel treats it like a missing one and falls back
    // to "Subagent".
    const NativeAgent native{"a", "agent/x", record("done", "")};
    const AgentCardCounts counts = agentCardCounts({"c", "d"}, {native}, metas);
    // Total first, then done: c, d and the native make 3, of which c and the native are done.
    EXPECT_EQ(counts, (AgentCardCounts{3, 2}));
    EXPECT_EQ(agentCountText(counts.total), "3 agents");
    EXPECT_EQ(agentCardDoneText(counts), "2/3 done");
    // One agent missing from the metadata counts as not done.
    const AgentCardCounts one = agentCardCounts({"missing"}, {}, metas);
    // One is the singular; zero takes the plural, as the last check of this group shows.
    EXPECT_EQ(agentCountText(one.total), "1 agent");
    EXPECT_EQ(agentCardDoneText(one), "0/1 done");
    EXPECT_EQ(agentCountText(0), "0 agents");

    // A native subagent is shown by its own record, under the reporting
    // pane's program.
    const NativeAgent working{"a", "agent/y", record("working", std::nullopt, "reading files")};
    // Wraps the native's record in pane metadata, so agentRowState and agentRowTooltip serve
    // natives and panes alike.
    const PaneMeta shown = nativeAgentMeta(working, Program(Program::Kind::claude));
    EXPECT_EQ(shown.program, Program(Program::Kind::claude));
    EXPECT_EQ(agentRowState(shown), (AgentRowState{"Working", "working"}));
    EXPECT_EQ(nativeAgentLabel(native), "Subagent");
    EXPECT_EQ(nativeAgentLabel(NativeAgent{"a", "agent/z", record("idle", "Review")}), "Review");
    // The shown record's message follows the label after a colon. The record of c has no message,
    // so its tooltip is the bare label.
    EXPECT_EQ(agentRowTooltip("Subagent", shown), "Subagent: reading files");
    EXPECT_EQ(agentRowTooltip("c", metas["c"]), "c");
}

TEST(TabTaskState, WorkingAndDoneFromEveryRecordOfTheTabsPanes) {
    Metas m;
    m["a"].statuses = {{"", record("working")}};
    // Filed under "x" and not the empty key: the tab's state looks at records whether or not they
    // are shown, and none of these first panes sets shown.
    m["b"].statuses = {{"x", record("done")}};
    m["c"].statuses = {{"", record("blocked")}, {"y", record("idle")}};
    m["d"].subagents = {{"agent/s", record("working")}};
    m["e"].statuses = {{"", record("Working")}};
    struct Case {
        std::vector<std::string> panes, floating;
        TabTaskState state;
    };
    // The flags are working, then done. Blocked and idle records set neither, and z has no
    // metadata at all.
    const Case cases[] = {
        {{"a", "b"}, {}, {true, true}},
        {{"c"}, {}, {false, false}},
        {{"c"}, {"b"}, {false, true}},  // a floating pane counts
        {{"d"}, {}, {false, false}},    // native subagents are not included
        {{"e"}, {}, {false, false}},    // exact words
        {{"z"}, {}, {false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(taskState(tab("t", c.panes, c.floating), m.lookup()), c.state);

    // The strip's spinner also turns for an agent pane elsewhere or a native.
    m["g"].statuses = {{"", record("working")}};
    m["g"].shown = "";
    const TabTaskState idle{};
    // A blocked agent does not turn the spinner, and the idle tab state adds nothing.
    EXPECT_FALSE(tabSpins(idle, {"c"}, {}, m.lookup()));
    EXPECT_TRUE(tabSpins(idle, {"c", "g"}, {}, m.lookup()));
    // The record is read from the native itself, so the spinner turns although no agent pane is
    // passed.
    EXPECT_TRUE(tabSpins(idle, {}, {NativeAgent{"d", "agent/s", record("working")}}, m.lookup()));
    // The tab's own working flag is enough with both lists empty.
    EXPECT_TRUE(tabSpins({true, false}, {}, {}, m.lookup()));
}

TEST(TileStack, FrontTileAndUpToTwoBackTilesInTheConfiguredDirection) {
    Metas m;
    m["a"].program = Program(Program::Kind::claude);
    m["b"].program = Program(Program::Kind::codex);
    struct Case {
        std::vector<std::string> panes;
        std::string direction;
        double width, height;
        // Top-left of the first back tile, or none.
        std::optional<std::pair<double, double>> back;
    };
    // The front tile's side. A back tile at 0.88 of it measures 21.12, which leaves 2.88 to spare.
    const double s = 24;
    // Each back tile sticks out 4 further along the direction and is centred across it. For
    // "right", x is 2.88 + 4 = 6.88 and y is 1.44, so the tile ends at 28, the width s + 4. For
    // "left" and "up" it starts at 0. An unknown direction is treated as "right".
    const Case cases[] = {
        {{"a"}, "right", s, s, std::nullopt},
        {{"a", "b", "c", "d", "e"}, "right", s + 8, s, std::pair{s - 0.88 * s + 4, (s - 0.88 * s) / 2}},
        {{"a", "b"}, "down", s, s + 4, std::pair{(s - 0.88 * s) / 2, s - 0.88 * s + 4}},
        {{"a", "b"}, "left", s + 4, s, std::pair{0.0, (s - 0.88 * s) / 2}},
        {{"a", "b"}, "up", s, s + 4, std::pair{(s - 0.88 * s) / 2, 0.0}},
        {{"a", "b"}, "diagonal", s + 4, s, std::pair{s - 0.88 * s + 4, (s - 0.88 * s) / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction + " " + std::to_string(c.panes.size()));
        const TileStackLayout layout = tileStack(tab("t", c.panes), m.lookup(), c.direction, s);
        EXPECT_DOUBLE_EQ(layout.width, c.width);
        EXPECT_DOUBLE_EQ(layout.height, c.height);
        // Tiles are listed from back to front, so the last one belongs to the tab's first pane.
        const StackedTile& front = layout.tiles.back();
        EXPECT_EQ(front.program, Program(Program::Kind::claude));
        EXPECT_DOUBLE_EQ(front.side, s);
        if (!c.back) {
            EXPECT_EQ(layout.tiles.size(), 1u);
            // Leaves before the back tile is read: with a single tile the index below would wrap
            // around.
            continue;
        }
        // The tile directly behind the front one, whether the stack has two tiles or three.
        const StackedTile& back = layout.tiles[layout.tiles.size() - 2];
        EXPECT_EQ(back.program, Program(Program::Kind::codex));
        EXPECT_DOUBLE_EQ(back.side, 0.88 * s);
        // A tolerance, because these positions come from a sum whose rounding can depend on the
        // order of its steps.
        EXPECT_NEAR(back.x, c.back->first, 1e-9);
        EXPECT_NEAR(back.y, c.back->second, 1e-9);
    }
    // Five panes: farthest first, at 0.76, a plain shell for a pane without
    // metadata.
    const TileStackLayout five = tileStack(tab("t", {"a", "b", "c", "d", "e"}), m.lookup(), "right", s);
    // Stops the test if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(five.tiles.size(), 3u);
    EXPECT_DOUBLE_EQ(five.tiles[0].side, 0.76 * s);
    EXPECT_EQ(five.tiles[0].program, Program(Program::Kind::shell));
    // The second step back: 24 - 18.24 + 8 = 13.76, so this tile ends at 32, the full width s + 8.
    EXPECT_NEAR(five.tiles[0].x, s - 0.76 * s + 8, 1e-9);
}

TEST(TabLists, NestedTabsDividersTitlesAndStatusLines) {
    // T1 (a), T2 (c) nested under a, T3 (e).
    Metas m;
    m["c"].parent = "a";
    const std::vector<Tab> tabs{tab("T1", {"a"}), tab("T2", {"c"}), tab("T3", {"e"})};
    const AgentFamily family(tabs, m.lookup());
    // The numbers are positions in the tab list, not positions in the strip, so 2 still means T3
    // after T2 is left out.
    EXPECT_EQ(stripTabs(family, 0), (std::vector<int>{0, 2}));
    EXPECT_EQ(stripTabs(family, 1), (std::vector<int>{0, 1, 2}));  // the selected tab is always kept
    EXPECT_EQ(sidebarTabs(family), (std::vector<int>{0, 2}));      // never listed in the sidebar

    // Dividers: none beside the selected tab.
    const std::vector<int> three{0, 1, 2};
    // Divider i stands between entries i - 1 and i. With tab 1 selected, dividers 1 and 2 both
    // touch it and vanish; with tab 0 selected, divider 1 does.
    EXPECT_EQ(stripDividerOpacity(three, 1, 1), 0);
    EXPECT_EQ(stripDividerOpacity(three, 2, 1), 0);
    EXPECT_EQ(stripDividerOpacity(three, 1, 0), 0);
    // Tabs 1 and 2 lie on either side and neither is selected, so the line shows.
    EXPECT_EQ(stripDividerOpacity(three, 2, 0), 0.12);

    struct TitleCase {
        std::optional<std::string> label;
        std::string title, cwd;
        TabTitle shown;
    };
    // A pane label takes the place of the program's title. The directory is left out when the
    // title already contains it, so that "~/src" does not appear twice.
    const TitleCase titles[] = {
        {std::nullopt, "zsh", "~/src", {"zsh", "~/src"}},
        {std::nullopt, "user@host: ~/src", "~/src", {"user@host: ~/src", std::nullopt}},
        {"fix login", "claude", "~/app", {"fix login", "~/app"}},
    };
    for (const TitleCase& c : titles) {
        PaneMeta p;
        p.label = c.label;
        p.title = c.title;
        p.cwd = c.cwd;
        const TabTitle t = tabTitle(p);
        EXPECT_EQ(t.title, c.shown.title);
        EXPECT_EQ(t.cwd, c.shown.cwd);
    }

    // A row has a line for every record of its panes, in pane order and each
    // pane's record order, whatever the record says: an agent's turns keep
    // the row's lines.
    const Tab two = tab("T", {"p", "q"});
    Metas r;
    // Filled before p on purpose: the lines follow the panes of the tab, not the order in which
    // metadata arrived.
    r["q"].statuses = {{"", record("done")}};
    r["p"].statuses = {{"a10", record("idle")}, {"a2", record("working", "Build")}};
    const SidebarShape row = sidebarShape(two, {}, {}, r.lookup());
    EXPECT_FALSE(row.card);
    // The key a2 comes before a10, against plain string order, and stays first in the loop below
    // even when both are idle.
    EXPECT_EQ(row.lines, (std::vector<SidebarLine>{{"p", "a2"}, {"p", "a10"}, {"q", ""}}));
    for (const char* state : {"working", "blocked", "done", "error", "idle"}) {
        // The new record also lacks the title "Build"; the shape holds pane ids and record keys,
        // so neither change alters it.
        r["q"].statuses[""] = record(state);
        r["p"].statuses["a2"] = record(state);
        EXPECT_EQ(sidebarShape(two, {}, {}, r.lookup()), row) << state;
    }
    // Agents or native subagents make a card: a line for each agent, then
    // each native.
    const NativeAgent native{"p", "agent/x", record("working")};
    // An agent's line has an empty key, a native's line carries its own. The records of p and q
    // give no lines once the row is a card.
    EXPECT_EQ(sidebarShape(two, {"c"}, {native}, r.lookup()),
              (SidebarShape{true, {{"c", ""}, {"p", "agent/x"}}}));
    EXPECT_EQ(sidebarShape(two, {}, {native}, r.lookup()), (SidebarShape{true, {{"p", "agent/x"}}}));

    SessionSnapshot local;
    local.label = "Work";
    EXPECT_EQ(workspaceHeader(local), "Work");
    SessionSnapshot remote = local;
    remote.remote = RemoteHost{"h", "Box", "box.example", std::nullopt, 22};
    // The header takes the third value of the host, "box.example", and not "Box". A local
    // workspace shows its label alone.
    EXPECT_EQ(workspaceHeader(remote), "Work \u00B7 box.example");
}

}  // namespace agent_glance_test
}  // namespace app
