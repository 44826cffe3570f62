/*
 * Checks how a pane's metadata is derived from session snapshots and put into words. Paths are
 * shortened against a fixed home directory, a block snapshot is merged over earlier metadata, and
 * the shown status is picked from the recorded ones by key. The last test covers the texts of a
 * single status item.
 */
#include "app/core/panes/pane_meta.h"

#include <gtest/gtest.h>

namespace app {
namespace {

const std::string kHome = "/home/ada";

ProgramStatus status(std::string state, std::optional<std::string> kind = std::nullopt) {
    ProgramStatus s;
    s.state = std::move(state);
    s.kind = std::move(kind);
    return s;
}

TEST(PaneMeta, DisplayPaths) {
    // Home is replaced only as a whole path component, so /home/adam stays as it is. File URLs
    // lose their scheme and host, %20 becomes a space and the trailing slash goes.
    const struct {
        std::optional<std::string> in;
        std::string display;
        std::string plain;
    } cases[] = {
        {std::nullopt, "~", ""},
        {"/home/ada", "~", "/home/ada"},
        {"/home/ada/src/x", "~/src/x", "/home/ada/src/x"},
        {"/home/adam", "/home/adam", "/home/adam"},
        {"/srv/data", "/srv/data", "/srv/data"},
        {"file:///home/ada/My%20Docs/", "~/My Docs", "/home/ada/My Docs"},
        {"file://host.local/home/ada/a", "~/a", "/home/ada/a"},
        {"relative/path", "relative/path", "relative/path"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayPath(c.in, kHome), c.display) << c.in.value_or("(none)");
        // An absent path has only a display form, since plainPath is given a string.
        if (c.in) {
            EXPECT_EQ(plainPath(*c.in), c.plain);
        }
    }
}

TEST(PaneMeta, RebuiltFromABlock) {
    SessionSnapshot session;
    session.sessionID = "w";
    BlockSnapshot block;
    block.blockID = "b";
    block.running = false;
    // Records are split by key: main ends up in statuses and agent/x in subagents, hence the size
    // of 1 below.
    block.statuses.records = {{"main", status("working")}, {"agent/x", status("blocked")}};
    block.statuses.shown = "main";
    block.started = 1500.0;
    block.foreground = ForegroundProcess{"claude", "/home/ada/p", 1, std::nullopt, std::nullopt};

    // Title and label have no source in this block, so they must survive from the base, while pwd
    // must give way to the foreground process's directory.
    PaneMeta base;
    base.title = "Old title";
    base.label = "mine";
    base.pwd = "/elsewhere";
    const PaneMeta m = paneMeta(block, session, base, kHome);
    EXPECT_EQ(m.title, "Old title");
    EXPECT_EQ(m.label, "mine");
    EXPECT_EQ(m.cwd, "~/p");
    EXPECT_EQ(m.pwd, "/home/ada/p");
    EXPECT_EQ(m.ended, "exited");
    EXPECT_EQ(m.statuses.size(), 1u);
    EXPECT_EQ(m.subagents.count("agent/x"), 1u);
    // The block's 1500 is divided by 1000 on the way.
    EXPECT_EQ(m.started, 1.5);
    EXPECT_EQ(m.program, Program(Program::Kind::claude));
    EXPECT_EQ(m.status(), "working");

    // Without a foreground process or a base, the title falls back to Shell, and cwd still shows ~
    // although pwd stays unset.
    BlockSnapshot bare;
    bare.running = true;
    const PaneMeta fresh = paneMeta(bare, session, PaneMeta{}, kHome);
    EXPECT_EQ(fresh.title, "Shell");
    EXPECT_EQ(fresh.cwd, "~");
    EXPECT_FALSE(fresh.pwd);
    EXPECT_FALSE(fresh.ended);
}

TEST(PaneMeta, ShownStatus) {
    const struct {
        std::map<std::string, ProgramStatus> statuses;
        std::map<std::string, ProgramStatus> subagents;
        std::optional<std::string> shown;
        Program program;
        std::optional<std::string> expected;
        bool waiting;
    } cases[] = {
        {{{"a", status("done")}}, {}, "a", Program::Kind::shell, "completed", false},
        {{{"a", status("error", "permission")}}, {}, "a", Program::Kind::claude, "blocked", false},
        {{{"a", status("blocked", "permission")}}, {}, "a", Program::Kind::claude, "blocked", true},
        {{{"a", status("blocked", "permission")}}, {}, "a", Program::Kind::codex, "blocked", false},
        {{{"a", status("blocked", "question")}}, {}, "a", Program::Kind::claude, "blocked", false},
        {{}, {{"agent/a", status("blocked")}}, "agent/a", Program::Kind::claude, std::nullopt, false},
        {{{"a", status("working")}}, {}, std::nullopt, Program::Kind::shell, std::nullopt, false},
    };
    for (const auto& c : cases) {
        PaneMeta m;
        m.statuses = c.statuses;
        m.subagents = c.subagents;
        m.shown = c.shown;
        m.program = c.program;
        EXPECT_EQ(m.status(), c.expected);
        EXPECT_EQ(m.waitingForPermission(), c.waiting);
        // record() has to be null in the same cases in which status() is empty.
        EXPECT_EQ(m.record() != nullptr, c.expected.has_value());
    }
}

TEST(PaneMeta, StatusItemTexts) {
    auto item = [](std::string id, std::string state, std::optional<std::int64_t> progress,
                   std::optional<std::string> title, std::optional<std::string> app) {
        ProgramStatus s = status(std::move(state));
        s.progress = progress;
        s.title = std::move(title);
        s.app = std::move(app);
        return StatusItem{std::move(id), s};
    };
    // The state label keeps the recorded word, so done stays Done here rather than completed; only
    // its capitals are evened out, and a progress is appended when there is one.
    EXPECT_EQ(item("a", "done", 100, std::nullopt, std::nullopt).stateLabel(), "Done 100%");
    EXPECT_EQ(item("a", "working", 40, std::nullopt, std::nullopt).stateLabel(), "Working 40%");
    EXPECT_EQ(item("a", "COMPLETED", std::nullopt, std::nullopt, std::nullopt).stateLabel(), "Completed");
    // The label takes the first that is not empty of title, id and app, then the fallback passed
    // in; an empty title counts as none.
    EXPECT_EQ(item("agent/x", "idle", std::nullopt, "", "claude").label("Status"), "agent/x");
    EXPECT_EQ(item("", "idle", std::nullopt, "", "claude").label("Status"), "claude");
    EXPECT_EQ(item("", "idle", std::nullopt, std::nullopt, "").label("Status"), "Status");
    EXPECT_EQ(item("x", "idle", std::nullopt, "Build", "claude").label("Status"), "Build");
}

}  // namespace
}  // namespace app
