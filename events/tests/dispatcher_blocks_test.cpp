/*
 * Drives a Dispatcher through adding panes, checking targets, terminal events and process exits,
 * and compares the events a subscriber receives and the snapshot left behind with expected values.
 * The tests build their own dispatchers, mostly prepare state through tab, split and command, and
 * then subscribe, so the receiver holds just the events of the step under test. Sequence numbers
 * are spelled out in the expected strings: a fresh dispatcher stands at 1 and the first tab uses 2
 * to 5, so a test that prepares one tab expects 6 next. An added or removed setup call shifts
 * these numbers.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "events/command.h"
#include "events/dispatcher.h"
#include "events/epoch_time.h"
#include "events/tests/envelope_probe.h"
#include "events/tests/event_builders.h"

namespace events {
namespace {

using testing::describe;
using testing::drain;
using testing::Receiver;
using Strings = std::vector<std::string>;

// Adds id as a new tab: passing no target is what asks add_block for a window of its own instead
// of a split.
Result<void> tab(Dispatcher& d, const std::string& id, const std::string& label = "Shell",
                 std::optional<std::string> parent = std::nullopt,
                 const std::string& session = "default") {
    return d.add_block(session, id, std::nullopt, Axis::Horizontal, label, parent);
}

// Puts id beside target by passing the target to add_block. The label has no effect here: after t2
// is split off t1, the window is still labelled Shell.
Result<void> split(Dispatcher& d, const std::string& id, const std::string& target,
                   Axis axis = Axis::Horizontal) {
    return d.add_block("default", id, target, axis, "unused", std::nullopt);
}

using testing::update;

TerminalEvent title(std::string text) {
    return TerminalEvent{TerminalEvent::TitleChanged{std::move(text), std::nullopt}};
}

TEST(AddBlock, NewTabThenSplitThenNewTab) {
    Dispatcher d(64);
    // The snapshot and the receiver fit together without gap or overlap: the snapshot stands at
    // sequence 1 and the first event received is number 2.
    auto [snap, rx] = d.subscribe();
    ASSERT_EQ(snap.sequence, 1u);

    const std::uint64_t before = epoch_millis();
    ASSERT_TRUE(tab(d, "t1").ok());
    EXPECT_EQ(describe(drain(rx)),
              (Strings{"2 window_created default {\"label\":\"Shell\",\"window_id\":\"w1\"}",
                       "3 block_created default {\"block_id\":\"t1\"}",
                       "4 active_window_changed default {\"window_id\":\"w1\"}",
                       "5 session_view_changed default {\"revision\":1}"}));

    // The split lands in the already active tab, so it announces no tab change;
    // it still uses up a window number.
    ASSERT_TRUE(split(d, "t2", "t1", Axis::Vertical).ok());
    EXPECT_EQ(describe(drain(rx)), (Strings{"6 block_created default {\"block_id\":\"t2\"}",
                                            "7 session_view_changed default {\"revision\":2}"}));

    ASSERT_TRUE(tab(d, "t3", "Logs").ok());
    const std::uint64_t after = epoch_millis();
    EXPECT_EQ(describe(drain(rx)),
              (Strings{"8 window_created default {\"label\":\"Logs\",\"window_id\":\"w3\"}",
                       "9 block_created default {\"block_id\":\"t3\"}",
                       "10 active_window_changed default {\"window_id\":\"w3\"}",
                       "11 session_view_changed default {\"revision\":3}"}));

    // Eleven is the initial 1 plus four events for t1, two for the split and four for t3. The
    // revision is 3 because each of the three calls raises it once.
    Snapshot now = d.snapshot();
    EXPECT_EQ(now.sequence, 11u);
    const Session& s = now.sessions.at("default");
    EXPECT_EQ(s.revision, 3u);
    EXPECT_EQ(s.active_window, "w3");
    ASSERT_EQ(s.windows.size(), 2u);
    EXPECT_EQ(s.windows[0].window_id, "w1");
    EXPECT_EQ(s.windows[0].label, "Shell");
    // The pane that was split keeps the first place and the new one gets the second, at a ratio of
    // 0.5. The new pane also becomes the selected one.
    EXPECT_EQ(s.windows[0].layout, Layout(Axis::Vertical, 0.5, Layout("t1"), Layout("t2")));
    EXPECT_EQ(s.windows[0].selected_block, "t2");
    EXPECT_EQ(s.windows[1].window_id, "w3");
    EXPECT_EQ(s.windows[1].layout, Layout("t3"));
    EXPECT_EQ(s.windows[1].selected_block, "t3");
    EXPECT_FALSE(s.windows[1].zoomed_block);
    EXPECT_TRUE(s.windows[1].floating.empty());

    ASSERT_EQ(s.blocks.size(), 3u);
    for (const auto& [id, block] : s.blocks) {
        // Carrying over just the id and the start time shows that add_block leaves the rest of the
        // compared block at its defaults.
        Block fresh;
        fresh.block_id = id;
        fresh.started = block.started;
        EXPECT_EQ(block, fresh) << id;
        EXPECT_GE(block.started, before);
        EXPECT_LE(block.started, after);
    }
}

TEST(AddBlock, SplittingAPaneOfABackgroundTabActivatesThatTab) {
    Dispatcher d(64);
    ASSERT_TRUE(tab(d, "t1").ok());
    ASSERT_TRUE(tab(d, "t2").ok());  // w2 is now active
    // The two tabs have used events 2 to 9 and revisions 1 and 2, so the split starts at event 10
    // and ends with revision 3.
    auto [snap, rx] = d.subscribe();
    ASSERT_TRUE(split(d, "t3", "t1").ok());
    // No window_created appears, since t3 joins the existing w1. The tab change is announced
    // before the view change.
    EXPECT_EQ(describe(drain(rx)),
              (Strings{"10 block_created default {\"block_id\":\"t3\"}",
                       "11 active_window_changed default {\"window_id\":\"w1\"}",
                       "12 session_view_changed default {\"revision\":3}"}));
    const Session s = d.snapshot().sessions.at("default");
    EXPECT_EQ(s.active_window, "w1");
    EXPECT_EQ(s.windows[0].layout, Layout(Axis::Horizontal, 0.5, Layout("t1"), Layout("t3")));
}

// A new tab becomes active unless its parent is a known block and the workspace already shows a
// tab. An unknown parent is no error: it is dropped, and the call acts as if none was given.
TEST(AddBlock, ParentDecidesWhetherANewTabTakesTheFocus) {
    struct Case {
        const char* name;
        std::optional<std::string> parent;
        Strings events;
        std::string active;
        std::optional<std::string> stored_parent;
    };
    const std::vector<Case> cases = {
        {"known parent stays in the background",
         "t1",
         {"6 window_created default {\"label\":\"Child\",\"window_id\":\"w2\"}",
          "7 block_created default {\"block_id\":\"t2\"}",
          "8 session_view_changed default {\"revision\":2}"},
         "w1",
         "t1"},
        {"unknown parent is dropped and the tab is shown",
         "t77",
         {"6 window_created default {\"label\":\"Child\",\"window_id\":\"w2\"}",
          "7 block_created default {\"block_id\":\"t2\"}",
          "8 active_window_changed default {\"window_id\":\"w2\"}",
          "9 session_view_changed default {\"revision\":2}"},
         "w2",
         std::nullopt},
        {"no parent shows the tab",
         std::nullopt,
         {"6 window_created default {\"label\":\"Child\",\"window_id\":\"w2\"}",
          "7 block_created default {\"block_id\":\"t2\"}",
          "8 active_window_changed default {\"window_id\":\"w2\"}",
          "9 session_view_changed default {\"revision\":2}"},
         "w2",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dispatcher for each case restarts the numbering, so all three can expect their
        // first event at 6 and their new window to be w2.
        Dispatcher d(64);
        ASSERT_TRUE(tab(d, "t1").ok());
        auto [snap, rx] = d.subscribe();
        ASSERT_TRUE(tab(d, "t2", "Child", c.parent).ok());
        EXPECT_EQ(describe(drain(rx)), c.events);
        const Session s = d.snapshot().sessions.at("default");
        EXPECT_EQ(s.active_window, c.active);
        EXPECT_EQ(s.blocks.at("t2").parent, c.stored_parent);
    }
}

// The session is checked first, then the id, then the target, and the first failure is reported.
// Cases with two bad arguments pin that order: t1 beside t404 gives duplicate block, not unknown
// block.
TEST(AddBlock, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        std::string session;
        std::string id;
        std::optional<std::string> target;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"unknown session", "nope", "t9", std::nullopt, "unknown session"},
        {"session is checked before the id", "nope", "t1", std::nullopt, "unknown session"},
        {"id already used", "default", "t1", std::nullopt, "duplicate block"},
        {"id already used, as split", "default", "t1", "t1", "duplicate block"},
        {"id is checked before the target", "default", "t1", "t404", "duplicate block"},
        {"unknown target", "default", "t9", "t404", "unknown block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatcher d(64);
        ASSERT_TRUE(tab(d, "t1").ok());
        const Snapshot before = d.snapshot();
        auto [snap, rx] = d.subscribe();
        Result<void> r = d.add_block(c.session, c.id, c.target, Axis::Vertical, "X", "t1");
        EXPECT_EQ(r.message(), c.error);
        EXPECT_TRUE(drain(rx).empty());
        EXPECT_EQ(d.snapshot(), before);
        // The window counter did not move either.
        ASSERT_TRUE(tab(d, "t2").ok());
        // The first tab took w1, so w2 here means the refused call used up no number, while a
        // successful split does.
        EXPECT_EQ(d.snapshot().sessions.at("default").windows.back().window_id, "w2");
    }
}

// Floating and hidden panes get an error of their own because they still exist in the workspace. A
// pane of another workspace counts as unknown when it is the target, yet its id stays taken.
TEST(AddBlock, OnlyDockedPanesOfTheNamedSessionCanBeSplit) {
    Dispatcher d(64);
    ASSERT_TRUE(tab(d, "t1").ok());
    ASSERT_TRUE(split(d, "t2", "t1").ok());
    ASSERT_TRUE(split(d, "t3", "t1").ok());
    ASSERT_TRUE(d.command(Command{Command::Float{"default", "t2", std::nullopt}}).ok());
    ASSERT_TRUE(d.command(Command{Command::Hide{"default", "t3"}}).ok());
    ASSERT_TRUE(d.command(Command{Command::CreateSession{"work", "Work", std::nullopt}}).ok());

    struct Case {
        std::string session;
        std::string id;
        std::string target;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"default", "t9", "t2", "only a docked pane can be split"},  // floating
        {"default", "t9", "t3", "only a docked pane can be split"},  // hidden
        {"work", "t9", "t1", "unknown block"},                       // a pane of another workspace
        {"work", "t1", "t1", "duplicate block"},  // ids are unique across workspaces
    };
    const Snapshot before = d.snapshot();
    // One dispatcher serves all the cases, as refused calls leave nothing behind. If one did go
    // through, the drain and the snapshot comparison after the loop would show it.
    auto [snap, rx] = d.subscribe();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session + " " + c.id + " beside " + c.target);
        EXPECT_EQ(
            d.add_block(c.session, c.id, c.target, Axis::Vertical, "X", std::nullopt).message(),
            c.error);
    }
    EXPECT_TRUE(drain(rx).empty());
    EXPECT_EQ(d.snapshot(), before);
    // Both floating and hidden panes are still valid targets of other requests.
    EXPECT_TRUE(d.validate_target("default", std::string("t2")).ok());
    EXPECT_TRUE(d.validate_target("default", std::string("t3")).ok());
    EXPECT_EQ(d.validate_target("work", std::string("t1")).message(), "unknown block");
}

TEST(AddBlock, ParentInAnotherWorkspaceAndAnEmptyWorkspace) {
    Dispatcher d(64);
    ASSERT_TRUE(tab(d, "t1").ok());
    // Creating the workspace takes one event, number 6, so the tab events below start at 7.
    ASSERT_TRUE(d.command(Command{Command::CreateSession{"work", "Work", std::nullopt}}).ok());
    auto [snap, rx] = d.subscribe();

    // The workspace shows nothing yet, so even a child pane's tab is shown.
    ASSERT_TRUE(tab(d, "t2", "Child", "t1", "work").ok());
    // Now it shows w2; the next child stays behind it.
    ASSERT_TRUE(tab(d, "t3", "Child", "t1", "work").ok());
    // Window numbers run across workspaces, so the first tab of work is w2, while revisions are
    // counted per workspace and start at 1 here.
    EXPECT_EQ(describe(drain(rx)),
              (Strings{"7 window_created work {\"label\":\"Child\",\"window_id\":\"w2\"}",
                       "8 block_created work {\"block_id\":\"t2\"}",
                       "9 active_window_changed work {\"window_id\":\"w2\"}",
                       "10 session_view_changed work {\"revision\":1}",
                       "11 window_created work {\"label\":\"Child\",\"window_id\":\"w3\"}",
                       "12 block_created work {\"block_id\":\"t3\"}",
                       "13 session_view_changed work {\"revision\":2}"}));
    const Snapshot now = d.snapshot();
    // A parent from another workspace still counts as known and is stored with the child.
    EXPECT_EQ(now.sessions.at("work").blocks.at("t2").parent, "t1");
    EXPECT_EQ(now.sessions.at("work").active_window, "w2");
    EXPECT_EQ(now.sessions.at("default").revision, 1u);

    // Terminal activity is announced under the pane's own workspace.
    d.terminal_event("t3", TerminalEvent{TerminalEvent::Bell{}});
    d.report("t3", update("", status::State::Idle));
    const Strings got = describe(drain(rx));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "14 terminal.bell work/t3 {}");
    // A search with rfind at position 0 can match only at the start, so this is a prefix test that
    // leaves the status payload open.
    EXPECT_EQ(got[1].rfind("15 terminal.program_status_changed work/t3 ", 0), 0u) << got[1];
}

// The zoom is on t1 but the split is beside t2: the zoom ends even though the zoomed pane is not
// the one being split.
TEST(AddBlock, SplittingAZoomedTabEndsTheZoom) {
    Dispatcher d(64);
    ASSERT_TRUE(tab(d, "t1").ok());
    ASSERT_TRUE(split(d, "t2", "t1").ok());
    ASSERT_TRUE(d.command(Command{Command::Zoom{"default", "t1", true}}).ok());
    ASSERT_EQ(d.snapshot().sessions.at("default").windows[0].zoomed_block, "t1");
    ASSERT_TRUE(split(d, "t3", "t2", Axis::Vertical).ok());
    const Window w1 = d.snapshot().sessions.at("default").windows[0];
    EXPECT_FALSE(w1.zoomed_block);
    EXPECT_EQ(w1.selected_block, "t3");
    EXPECT_EQ(w1.layout, Layout(Axis::Horizontal, 0.5, Layout("t1"),
                                Layout(Axis::Vertical, 0.5, Layout("t2"), Layout("t3"))));
}

// An empty message stands for success. Names are compared with case, and an empty block id is not
// the same as none: it is looked up and found unknown.
TEST(ValidateTarget, ChecksSessionThenBlock) {
    struct Case {
        std::string session;
        std::optional<std::string> block;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"default", std::nullopt, ""},
        {"default", "t1", ""},
        {"default", "t2", ""},  // an ended pane is still a target
        {"default", "t3", "unknown block"},
        {"default", "", "unknown block"},
        {"Default", std::nullopt, "unknown session"},
        {"nope", "t1", "unknown session"},
    };
    Dispatcher d(64);
    ASSERT_TRUE(tab(d, "t1").ok());
    ASSERT_TRUE(tab(d, "t2").ok());
    // Ending t2 before subscribing keeps its exit event out of rx, which has to be empty at the
    // end.
    d.exited("t2", 0);
    auto [snap, rx] = d.subscribe();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session + " " + c.block.value_or("(none)"));
        EXPECT_EQ(d.validate_target(c.session, c.block).message(), c.error);
    }
    EXPECT_TRUE(drain(rx).empty());
    EXPECT_EQ(d.snapshot(), snap);
}

// A title, directory or foreground process is stored in the block with the given id, and the event
// goes out under that block's address. Bells and clipboard text are announced too.
TEST(TerminalEvent, UpdatesTheBlockAndPassesTheEventOn) {
    Dispatcher d(64);
    ASSERT_TRUE(tab(d, "t1").ok());
    ASSERT_TRUE(tab(d, "t2").ok());
    auto [snap, rx] = d.subscribe();

    Process vim;
    vim.name = "vim";
    vim.cwd = "/src";
    vim.pid = 4321;
    vim.extra["argv"] = json::Array{"vim", "a.txt"};
    Process shell;
    shell.name = "zsh";
    TerminalEvent::ProcessChanged with_process{7, vim, {shell}};

    d.terminal_event("t1", TerminalEvent{TerminalEvent::TitleChanged{"build", Owner{}}});
    d.terminal_event("t1", TerminalEvent{TerminalEvent::PwdChanged{"/src", std::nullopt}});
    d.terminal_event("t1", TerminalEvent{with_process});
    d.terminal_event("t2", TerminalEvent{TerminalEvent::Bell{}});
    d.terminal_event("t2", TerminalEvent{TerminalEvent::ClipboardWritten{"copied"}});
    // No block is called t404, so this event is dropped: six calls give five events, 10 to 14.
    d.terminal_event("t404", title("nobody"));

    std::vector<Envelope> got = drain(rx);
    ASSERT_EQ(got.size(), 5u);
    // The first 36 characters are the number, the event name and the address; the payload with its
    // owner object is not compared.
    EXPECT_EQ(describe(got[0]).substr(0, 36), "10 terminal.title_changed default/t1");
    EXPECT_EQ(describe(got[1]),
              "11 terminal.pwd_changed default/t1 {\"owner\":null,\"pwd\":\"/src\"}");
    EXPECT_EQ(describe(got[3]), "13 terminal.bell default/t2 {}");
    EXPECT_EQ(describe(got[4]), "14 terminal.clipboard_written default/t2 {\"text\":\"copied\"}");
    for (const Envelope& e : got) {
        auto* term = std::get_if<Event::OfTerminal>(&e.event.family);
        ASSERT_NE(term, nullptr);
        EXPECT_EQ(term->creator_name, "com.quarrybright.terminal");
    }
    // Passed on unchanged, generation and ancestors included.
    EXPECT_EQ(std::get<Event::OfTerminal>(got[2].event.family).event, TerminalEvent{with_process});

    Snapshot now = d.snapshot();
    const Block& t1 = now.sessions.at("default").blocks.at("t1");
    EXPECT_EQ(t1.title, "build");
    EXPECT_EQ(t1.pwd, "/src");
    EXPECT_EQ(t1.foreground, vim);
    const Block& t2 = now.sessions.at("default").blocks.at("t2");
    EXPECT_FALSE(t2.title);
    EXPECT_FALSE(t2.foreground);
    // Terminal activity is no change of the view.
    EXPECT_EQ(now.sessions.at("default").revision, snap.sessions.at("default").revision);

    // A process report without a foreground process clears it.
    d.terminal_event("t1", TerminalEvent{TerminalEvent::ProcessChanged{8, std::nullopt, {}}});
    EXPECT_FALSE(d.snapshot().sessions.at("default").blocks.at("t1").foreground);
}

// A repeated title is not filtered out but takes a new sequence number. After the exit the block
// keeps its last values, and later events neither change it nor reach subscribers.
TEST(TerminalEvent, RepeatsAreAnnouncedAndEndedPanesIgnored) {
    Dispatcher d(64);
    ASSERT_TRUE(tab(d, "t1").ok());
    auto [snap, rx] = d.subscribe();
    d.terminal_event("t1", title("same"));
    d.terminal_event("t1", title("same"));
    EXPECT_EQ(describe(drain(rx)),
              (Strings{"6 terminal.title_changed default/t1 {\"owner\":null,\"title\":\"same\"}",
                       "7 terminal.title_changed default/t1 {\"owner\":null,\"title\":\"same\"}"}));

    d.exited("t1", 0);
    drain(rx);
    d.terminal_event("t1", title("late"));
    d.terminal_event("t1", TerminalEvent{TerminalEvent::PwdChanged{"/late", std::nullopt}});
    EXPECT_TRUE(drain(rx).empty());
    const Block t1 = d.snapshot().sessions.at("default").blocks.at("t1");
    EXPECT_EQ(t1.title, "same");
    EXPECT_FALSE(t1.pwd);
}

TEST(Exited, ReportsTheOutcomeOnce) {
    struct Case {
        std::optional<std::int32_t> code;
        std::string payload;
    };
    // Zero gives no error member, other codes give an exit status text with the number as it came,
    // and a missing code becomes wait failed with a null exit_code.
    const std::vector<Case> cases = {
        {0, "{\"exit_code\":0}"},
        {2, "{\"error\":\"exit status 2\",\"exit_code\":2}"},
        {-1, "{\"error\":\"exit status -1\",\"exit_code\":-1}"},
        {137, "{\"error\":\"exit status 137\",\"exit_code\":137}"},
        {std::nullopt, "{\"error\":\"wait failed\",\"exit_code\":null}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        Dispatcher d(64);
        ASSERT_TRUE(tab(d, "t1").ok());
        auto [snap, rx] = d.subscribe();
        d.exited("t1", c.code);
        d.exited("t1", 5);  // the second report of the same end is ignored
        d.exited("t404", 1);
        EXPECT_EQ(describe(drain(rx)), Strings{"6 terminal.child_exited default/t1 " + c.payload});
        const Session s = d.snapshot().sessions.at("default");
        EXPECT_FALSE(s.blocks.at("t1").running);
        // Still the first code and not 5, so the second call did not overwrite the outcome.
        EXPECT_EQ(s.blocks.at("t1").exit_code, c.code);
        EXPECT_EQ(s.revision, snap.sessions.at("default").revision);
        // The pane stays where it was.
        EXPECT_EQ(s.windows, snap.sessions.at("default").windows);
    }
}

TEST(Exited, EndsWorkingAndBlockedStatusesBeforeChildExited) {
    Dispatcher d(64);
    ASSERT_TRUE(tab(d, "t1").ok());
    d.report("t1", update("", status::State::Working));
    d.report("t1", update("sub", status::State::Blocked));
    d.report("t1", update("z", status::State::Done));
    // The tab used events 2 to 5 and the three reports 6 to 8, so the exit starts at 9.
    auto [snap, rx] = d.subscribe();

    d.exited("t1", 1);
    // One event lists both ended ids, and z is given as shown because its Done record is the one
    // that remains.
    EXPECT_EQ(describe(drain(rx)),
              (Strings{"9 terminal.program_status_removed default/t1 "
                       "{\"ids\":[\"\",\"sub\"],\"reason\":\"process_exit\",\"shown\":\"z\","
                       "\"turn\":1}",
                       "10 terminal.child_exited default/t1 "
                       "{\"error\":\"exit status 1\",\"exit_code\":1}"}));
    const Block t1 = d.snapshot().sessions.at("default").blocks.at("t1");
    ASSERT_EQ(t1.statuses.records.size(), 1u);
    EXPECT_EQ(t1.statuses.records.count("z"), 1u);
    EXPECT_EQ(t1.statuses.turn, 1u);
}
}  // namespace
}  // namespace events
