// Agent families: which panes work for which tab, in which order, which
// tabs are nested, the subagents without panes, names and branches.
#include <gtest/gtest.h>

#include "app/core/agents/agent_family.h"

namespace app {
namespace agent_family_test {

// Metadata by pane id, answered as the store does: the default shell pane
// for ids it does not know.
struct Metas {
    // Ids in string order; an entry exists here once a test has touched the id through operator[]
    // or child.
    std::map<std::string, PaneMeta> metas;
    // Kept as a member because lookup answers by reference, so the default must outlive the call.
    PaneMeta fallback;
    // The returned function keeps a pointer to this object and hands out references into it. The
    // Metas must therefore stay alive while a family built from it is in use. An unknown id adds
    // no entry.
    PaneMetaLookup lookup() const {
        return [this](const std::string& id) -> const PaneMeta& {
            auto it = metas.find(id);
            return it == metas.end() ? fallback : it->second;
        };
    }
    // Unlike lookup, this creates a default entry for an id it does not know.
    PaneMeta& operator[](const std::string& id) { return metas[id]; }
    // Sets the parent and the start time and leaves the rest of the entry alone, so it can follow
    // a line that set the program. With no start time given, an earlier one is cleared.
    void child(const std::string& id, const std::string& parent, std::optional<double> started = std::nullopt) {
        metas[id].parent = parent;
        metas[id].started = started;
    }
};

// Builds a tab whose first pane is the focused one. The list must not be empty, since front() is
// read without a check.
Tab tab(const std::string& id, std::vector<std::string> panes, std::vector<std::string> floating = {},
        std::string label = "Shell") {
    Tab t;
    t.id = id;
    t.label = std::move(label);
    t.layout = Layout::pane(panes.front());
    // Each round wraps the layout so far as the first half of a new split: a, b, c becomes
    // split(split(a, b), c), which keeps the panes in list order.
    for (std::size_t i = 1; i < panes.size(); ++i)
        t.layout = Layout::split(Axis::horizontal, 0.5, t.layout, Layout::pane(panes[i]));
    // The floating panes share one rectangle; these tests depend on their ids, not on their
    // places.
    for (const std::string& f : floating) t.floating.push_back(FloatingPane{f, {0.1, 0.1, 0.5, 0.5}});
    t.focus = panes.front();
    return t;
}

using Ids = std::vector<std::string>;

TEST(AgentFamily, AgentsGenerationByGenerationAndNestedTabs) {
    // T1 (a, b), T2 (c, d), T3 (e): c and e children of a, d child of c.
    Metas m;
    // Start times compete within a generation alone: e (10) comes before c (20), but d comes last
    // although its 5 is the earliest, because it is a grandchild of a.
    m.child("c", "a", 20);
    m.child("e", "a", 10);
    m.child("d", "c", 5);
    const std::vector<Tab> tabs{tab("T1", {"a", "b"}), tab("T2", {"c", "d"}), tab("T3", {"e"})};
    const AgentFamily family(tabs, m.lookup());
    struct Case {
        int tab;
        Ids agents;
        bool nested;
    };
    const Case cases[] = {
        {0, {"e", "c", "d"}, false},  // children in order of start, then the grandchild
        {1, {"d"}, false},            // d's parent lies in T2 itself
        {2, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tabs[c.tab].id);
        EXPECT_EQ(family.agents(tabs[c.tab]), c.agents);
        EXPECT_EQ(family.isNested(tabs[c.tab]), c.nested);
    }
}

TEST(AgentFamily, OrderWithinAGenerationLoopsHiddenAndDuplicatePanes) {
    struct Case {
        std::string name;
        std::vector<Tab> tabs;
        // A function rather than ready metadata, so that each case fills a fresh Metas and nothing
        // carries over to the next.
        std::function<void(Metas&)> setup;
        int tab;
        Ids agents;
        std::vector<bool> nested;
    };
    const Case cases[] = {
        {"start times, then ids in string order; no start time first",
         {tab("T1", {"a"}), tab("T2", {"t3", "t12", "x", "y"})},
         [](Metas& m) {
             // t3 and t12 tie at 100, so their ids decide, and as strings "t12" sorts before "t3".
             // A numeric order would swap them.
             m.child("t3", "a", 100);
             m.child("t12", "a", 100);
             m.child("x", "a", 50);
             m.child("y", "a");
         },
         0, {"y", "x", "t12", "t3"}, {false, true}},
        {"a pane of the tab whose parent is in the tab",
         {tab("T1", {"a", "b"})},
         [](Metas& m) { m.child("b", "a"); },
         0, {"b"}, {false}},
        {"parent loop between two tabs ends",
         {tab("T1", {"a"}), tab("T2", {"b"})},
         [](Metas& m) {
             // Starting from a, the walk finds b and then a again, and must stop there. The tab's
             // own pane a ends up in the list, as b's child.
             m.child("a", "b");
             m.child("b", "a");
         },
         0, {"b", "a"}, {true, true}},
        {"a hidden parent stops the line",
         {tab("T1", {"a"}), tab("T2", {"c"})},
         [](Metas& m) {
             // The line from a to c runs through h. As h is in no tab, c is not reached from T1,
             // and T2 is not nested either.
             m.child("h", "a");  // h is in no tab
             m.child("c", "h");
         },
         0, {}, {false, false}},
        {"a floating pane counts like any pane",
         {tab("T1", {"a"}, {"f"}), tab("T2", {"c"})},
         [](Metas& m) { m.child("c", "f"); },
         0, {"c"}, {false, true}},
        {"a pane listed in two tabs belongs to the later one",
         {tab("T1", {"a", "p"}), tab("T2", {"p"}), tab("T3", {"k"})},
         [](Metas& m) { m.child("k", "p"); },
         1, {"k"}, {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Metas m;
        c.setup(m);
        const AgentFamily family(c.tabs, m.lookup());
        EXPECT_EQ(family.agents(c.tabs[c.tab]), c.agents);
        // nested holds one entry per tab of the case, in tab order; a shorter list would be read
        // past its end.
        for (std::size_t i = 0; i < c.tabs.size(); ++i) EXPECT_EQ(family.isNested(c.tabs[i]), c.nested[i]) << i;
    }
}

ProgramStatus record(std::string state, std::optional<std::string> title = std::nullopt) {
    ProgramStatus r;
    r.state = std::move(state);
    r.title = std::move(title);
    return r;
}

TEST(AgentFamily, NativeSubagentsOfOwnPanesThenOfAgentsElsewhere) {
    Metas m;
    // Natives are reported for panes whose program is an agent, so the program has to be set along
    // with the subagents.
    m["a"].program = Program(Program::Kind::claude);
    m["a"].subagents["agent/b"] = record("working", "own b");
    // The key without its "agent/" part is "abc", which also names a record in statuses. That
    // record's title wins over "own title"; agent/b has no such partner and keeps its own.
    m["a"].subagents["agent/abc"] = record("done", "own title");
    m["a"].statuses["abc"] = record("working", "Review tests");
    m["a"].subagents["agent/x"] = record("idle", "kept");
    m["a"].statuses["x"] = record("idle", "");
    m["c"].program = Program(Program::Kind::codex);
    // Makes c an agent of T1 though it sits in T2, so its native is listed after those of T1's own
    // panes.
    m.child("c", "a");
    m["c"].subagents["agent/z"] = record("working");
    m["s"].subagents["agent/q"] = record("working");  // a plain shell reports none
    m["x1"].program = Program(Program::Kind::claude);
    // An ended pane contributes no natives, even with an agent program and a working subagent.
    m["x1"].ended = "exited";
    m["x1"].subagents["agent/q"] = record("working");
    const std::vector<Tab> tabs{tab("T1", {"a", "s", "x1"}), tab("T2", {"c"})};
    const AgentFamily family(tabs, m.lookup());
    const std::vector<NativeAgent> natives = family.natives(tabs[0]);
    Ids ids;
    for (const NativeAgent& n : natives) ids.push_back(n.id());
    // Within a pane the keys go in string order: "agent/abc" before "agent/b", although b was
    // added first.
    EXPECT_EQ(ids, (Ids{"a agent/abc", "a agent/b", "a agent/x", "c agent/z"}));
    EXPECT_EQ(natives[0].record.title, "Review tests");  // from the record named by the key
    EXPECT_EQ(natives[1].record.title, "own b");
    EXPECT_EQ(natives[2].record.title, "kept");  // an empty title there does not replace it
    EXPECT_EQ(natives[0].key, "agent/abc");
    EXPECT_EQ(natives[0].pane, "a");
    // T2 lists c's native alone: natives come from a tab's own panes and their descendants, not
    // from the parent a.
    EXPECT_TRUE(family.natives(tabs[1]).size() == 1);
}

TEST(AgentFamily, LabelsFromTheTabOrThePane) {
    Metas m;
    // Pane a gets no entry at all, so it falls back to the tab's label. A title of its own beats
    // that label, and a pane label beats both.
    m["b"].title = "vim";
    m["c"].label = "my label";
    m["c"].title = "bash";
    struct Case {
        std::string tabLabel, pane, label;
    };
    // A leading program name with ": " is cut from the tab's label, once: "claude: a: b" gives "a:
    // b". Other text before a colon stays, as in "my tab: x" and "x:y".
    const Case cases[] = {
        {"codex: update docs", "a", "update docs"}, {"codex: update docs", "b", "vim"},
        {"codex: update docs", "c", "my label"},    {"my tab: x", "a", "my tab: x"},
        {"Shell", "a", "Shell"},                    {"claude: a: b", "a", "a: b"},
        {"x:y", "a", "x:y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tabLabel + " " + c.pane);
        const std::vector<Tab> tabs{tab("T1", {"a", "b", "c"}, {}, c.tabLabel)};
        EXPECT_EQ(AgentFamily(tabs, m.lookup()).label(c.pane), c.label);
    }
}

TEST(AgentFamily, BranchAgainstTheHeadShownBeside) {
    Metas m;
    m["a"].pwd = "/r/app";
    m["n"].pwd = std::nullopt;
    const std::vector<Tab> tabs{tab("T1", {"a", "n"})};
    const AgentFamily family(tabs, m.lookup());
    // Answers for one directory; a missing directory compares unequal to the text and gives no
    // head.
    const auto heads = [](const std::optional<std::string>& dir) -> std::optional<std::string> {
        if (dir == "/r/app") return "app/feature/x";
        return std::nullopt;
    };
    // The result drops the leading "app/" and keeps the slash inside "feature/x". It is given when
    // the head shown beside differs or is absent.
    EXPECT_EQ(family.branch("a", "app/main", heads), "feature/x");
    EXPECT_EQ(family.branch("a", std::nullopt, heads), "feature/x");
    // The same head is already shown beside, so repeating the branch would add nothing. For n the
    // result is empty for another reason: it has no directory to ask about.
    EXPECT_EQ(family.branch("a", "app/feature/x", heads), std::nullopt);
    EXPECT_EQ(family.branch("n", std::nullopt, heads), std::nullopt);
}

}  // namespace agent_family_test
}  // namespace app
