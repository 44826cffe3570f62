/*
 * Checks the text of the notice about a replaced daemon, and the name given to what ran in each
 * pane. The inputs are a snapshot from before the restart and a map of metadata by pane id. The
 * helpers build that metadata in layers: `at` sets directory and program, `reporting` adds a
 * status record, and `running` adds a foreground name.
 */
#include "app/core/workspace/daemon_replaced.h"

#include <gtest/gtest.h>

#include "app/core/agents/attention.h"

namespace app {
namespace {

BlockSnapshot block(const std::string& id, bool running) {
    BlockSnapshot b;
    b.blockID = id;
    b.running = running;
    return b;
}

PaneMeta at(const std::string& cwd, Program program = Program(Program::Kind::shell)) {
    PaneMeta m;
    m.cwd = cwd;
    m.program = program;
    return m;
}

// `app` is optional so that cases can cover a record that names itself only by its id, or not at
// all.
PaneMeta reporting(const std::string& cwd, const std::string& id, std::optional<std::string> app,
                   bool shown = true) {
    PaneMeta m = at(cwd);
    ProgramStatus record;
    record.state = "working";
    record.app = std::move(app);
    // No expected name contains "Task", so a name taken from the record's title would fail the
    // test.
    record.title = "Task";
    m.statuses[id] = record;
    // With `shown` false the record stays in `statuses` but is not marked as the shown one; the
    // "record not shown" case still expects its app's name.
    if (shown) m.shown = id;
    return m;
}

// Takes the metadata by value, so it can wrap the result of `at` or `reporting` directly in a
// table row.
PaneMeta running(PaneMeta m, const std::string& foreground) {
    m.foreground = foreground;
    return m;
}

TEST(DaemonReplacedNotice, NamesThePanesWhoseProgramsEndedInTabOrder) {
    EventSnapshot before;
    SessionSnapshot& work = before.sessions["default"];
    // The tab's split lists "b" before "a"; "gone" had exited already; "c"
    // is hidden (in no tab) and has no metadata.
    WindowSnapshot tab;
    tab.windowID = "w1";
    tab.layout = Layout::split(Axis::horizontal, 0.5, Layout::pane("b"), Layout::pane("a"));
    // A floating pane whose block is not running: it has a place in the tab but must be neither
    // counted nor named.
    tab.floating = std::vector<FloatingPane>{FloatingPane{"gone", {0, 0, 1, 1}}};
    work.windows.push_back(tab);
    work.blocks = {{"a", block("a", true)}, {"b", block("b", true)}, {"c", block("c", true)},
                   {"gone", block("gone", false)}};
    // A second session, with a block but no window, shows that the notice covers every session and
    // not just the default one.
    before.sessions["other"].blocks = {{"z", block("z", true)}};
    const std::map<std::string, PaneMeta> metas = {
        {"a", at("~/src", Program(Program::Kind::claude))},
        {"b", at("~")},
        {"z", reporting("~/notes", "", "codex")}};

    // Five blocks exist and four were running. The order is "b", "a" from the split, then "c"
    // outside the tabs, then "z" from the other session. "c" has no metadata and still reads
    // "Shell ~".
    EXPECT_EQ(daemonReplacedNotice(before, metas),
              "The daemon restarted and the programs in 4 panes ended: Shell ~, Claude Code ~/src, "
              "Shell ~, "
              "Codex ~/notes");

    // One running block gives the singular "1 pane". A stopped block, or none at all, leaves the
    // bare sentence without a list. The metadata still holds "b" and "z" here, so metadata without
    // a block must add nothing.
    const struct {
        std::map<std::string, BlockSnapshot> blocks;
        std::string text;
    } cases[] = {
        {{{"a", block("a", true)}},
         "The daemon restarted and the programs in 1 pane ended: Claude Code ~/src"},
        {{{"a", block("a", false)}}, "The daemon restarted"},
        {{}, "The daemon restarted"},
    };
    for (const auto& c : cases) {
        EventSnapshot one;
        one.sessions["default"].blocks = c.blocks;
        EXPECT_EQ(daemonReplacedNotice(one, metas), c.text);
    }
}

// What ran in a pane: a detected program, else the agent whose status
// record the pane held (by its logo's name, else as it named itself), else
// the foreground program the daemon reported, else the shell. The
// terminal's title ("Shell" by default) never decides.
TEST(DaemonReplacedNotice, NamesWhatRanInEachPane) {
    PaneMeta titled = at("~");
    titled.title = "user@host: ~";
    // Holds two competing answers, a detected Claude program and a record from "myagent"; the
    // program has to win.
    PaneMeta claudeReporting = reporting("~", "", "myagent");
    claudeReporting.program = Program(Program::Kind::claude);
    // The rows set each source of a name against the next one down, and `name` is printed when a
    // row fails. For "vim" the expected text is asked of `Program` itself, so the row tests which
    // source wins and not how the title is spelled.
    const struct {
        const char* name;
        PaneMeta meta;
        std::string ran;
    } cases[] = {
        {"plain shell", at("~"), "Shell"},
        {"shell with a title", titled, "Shell"},
        {"detected agent", at("~", Program(Program::Kind::codex)), "Codex"},
        {"detected tool", at("~", Program::tool("vim")), Program::tool("vim").title()},
        {"remote shell", at("~", Program(Program::Kind::ssh)), "SSH"},
        {"detected program over a record", claudeReporting, "Claude Code"},
        {"record with a known app", reporting("~", "", "claude"), "Claude Code"},
        {"record with another app", reporting("~", "", "myagent"), "myagent"},
        {"record naming the shell", reporting("~", "", "bash"), "Shell"},
        {"record without app, by id", reporting("~", "reviewer", std::nullopt), "reviewer"},
        {"record not shown", reporting("~", "x", "gemini", false), "Gemini"},
        {"record with neither", reporting("~", "", std::nullopt), "Shell"},
        {"foreground program known by no logo", running(at("~"), "top"), "top"},
        {"foreground shell", running(at("~"), "bash"), "Shell"},
        {"record over the foreground program", running(reporting("~", "", "fake-agent"), "node"), "fake-agent"},
        {"detected program over the foreground name", running(at("~", Program::tool("vim")), "vim"),
         Program::tool("vim").title()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ranInPane(c.meta), c.ran) << c.name;
}

}  // namespace
}  // namespace app
