/*
 * Drives a Dispatcher with status reports, lifecycle marks and exits, then checks both what
 * subscribers hear and what the next snapshot stores. The tests share one pattern: build panes,
 * subscribe, act, then drain the receiver and compare. Subscribing after the setup matters,
 * because the receiver then holds just the envelopes caused by the step under test, and the
 * snapshot returned with it fixes the sequence number that the expected texts count on from.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "events/dispatcher.h"
#include "events/tests/envelope_probe.h"
#include "events/tests/event_builders.h"

namespace events {
namespace {

using testing::describe;
using testing::drain;
using Strings = std::vector<std::string>;

using testing::update;

// A failed ASSERT in this void helper returns from the helper alone, so the calling test carries
// on and its later checks fail as well.
void new_tab(Dispatcher& d, const std::string& id) {
    ASSERT_TRUE(
        d.add_block("default", id, std::nullopt, Axis::Horizontal, "Shell", std::nullopt).ok());
}

// t1 runs with a working main record and an idle "i"; t2 ran a working agent
// and has exited; t3 runs with only an idle record. Sequence ends at 18.
void workspace(Dispatcher& d) {
    new_tab(d, "t1");
    new_tab(d, "t2");
    new_tab(d, "t3");
    d.report("t1", update("", status::State::Working));
    d.report("t1", update("i", status::State::Idle));
    d.report("t2", update("", status::State::Done));
    // The exit has to follow the report for t2, since a pane that has exited ignores updates, as
    // the table below shows.
    d.exited("t2", 0);
    d.report("t3", update("", status::State::Idle));
}

// Each row acts on a fresh workspace, so its first envelope is number 19 and no row depends on
// another. Rows with an empty event list must also leave each block equal to its earlier copy.
TEST(StatusUpdate, OnlyRunningKnownPanesTakeUpdates) {
    struct Case {
        const char* name;
        std::function<void(Dispatcher&)> act;
        Strings events;
    };
    // An absent "shown" key means that no record is left to show. A clear with id "" takes "i"
    // along with "", so the key is missing there, while the shell prompt removes the working
    // record alone and "i" becomes the shown one. Removing the working record also moves the turn
    // from 0 to 1; adding the blocked record leaves it at 0.
    const std::vector<Case> cases = {
        {"update of a running pane",
         [](Dispatcher& d) { d.report("t1", update("a", status::State::Blocked)); },
         {"19 terminal.program_status_changed default/t1 {\"id\":\"a\",\"reason\":\"report\","
          "\"record\":{\"state\":\"blocked\"},\"shown\":\"a\",\"turn\":0}"}},
        {"clear of a running pane",
         [](Dispatcher& d) { d.report("t1", status::Report{status::Report::Clear{""}}); },
         {"19 terminal.program_status_removed default/t1 {\"ids\":[\"\",\"i\"],\"reason\":"
          "\"clear\",\"turn\":1}"}},
        {"query",
         [](Dispatcher& d) { d.report("t1", status::Report{status::Report::Query{}}); },
         {}},
        {"shell prompt ends the working record",
         [](Dispatcher& d) { d.lifecycle("t1", "shell_prompt"); },
         {"19 terminal.program_status_removed default/t1 {\"ids\":[\"\"],\"reason\":"
          "\"shell_prompt\",\"shown\":\"i\",\"turn\":1}"}},
        {"reset removes everything",
         [](Dispatcher& d) { d.lifecycle("t1", "reset"); },
         {"19 terminal.program_status_removed default/t1 {\"ids\":[\"\",\"i\"],\"reason\":"
          "\"reset\",\"turn\":1}"}},
        {"shell prompt with nothing to end",
         [](Dispatcher& d) { d.lifecycle("t3", "shell_prompt"); },
         {}},
        {"update of an unknown pane",
         [](Dispatcher& d) { d.report("t404", update("", status::State::Working)); },
         {}},
        {"lifecycle of an unknown pane", [](Dispatcher& d) { d.lifecycle("t404", "reset"); }, {}},
        {"update of an exited pane",
         [](Dispatcher& d) { d.report("t2", update("", status::State::Working)); },
         {}},
        {"lifecycle of an exited pane", [](Dispatcher& d) { d.lifecycle("t2", "reset"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatcher d(64);
        workspace(d);
        auto [before, rx] = d.subscribe();
        // Guards the literal 19 in the rows: if the setup comes to emit more or fewer envelopes,
        // this stops the test before the rows give confusing mismatches.
        ASSERT_EQ(before.sequence, 18u);
        c.act(d);
        EXPECT_EQ(describe(drain(rx)), c.events);

        Snapshot after = d.snapshot();
        const Session& was = before.sessions.at("default");
        const Session& now = after.sessions.at("default");
        // Status records never change the view.
        EXPECT_EQ(now.revision, was.revision);
        EXPECT_EQ(now.windows, was.windows);
        // Only the pane that took events changed.
        for (const auto& [id, block] : now.blocks) {
            // The slash and the trailing space make the whole id match, so "t1" would not be found
            // inside "default/t10 ". Looking at the first event is enough because no row touches
            // more than one pane.
            const bool announced =
                !c.events.empty() && c.events[0].find("/" + id + " ") != std::string::npos;
            if (!announced) {
                EXPECT_EQ(block, was.blocks.at(id)) << id;
            }
        }
    }
}

TEST(StatusUpdate, StoredRecordsMatchTheAnnouncement) {
    Dispatcher d(64);
    new_tab(d, "t1");
    auto [snap, rx] = d.subscribe();
    status::Record record;
    record.state = status::State::Working;
    record.progress = 40;
    record.app = "agent";
    record.msg = "compiling";
    d.report("t1", status::Report{status::Report::Update{"", record}});

    std::vector<Envelope> got = drain(rx);
    ASSERT_EQ(got.size(), 1u);
    const auto& term = std::get<Event::OfTerminal>(got[0].event.family);
    EXPECT_EQ(term.creator_name, "com.quarrybright.terminal");
    const auto* changed = std::get_if<TerminalEvent::ProgramStatusChanged>(&term.event.kind);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->record, record);

    // Copies the records out, because the snapshot is a temporary that ends with this statement
    // and a reference into it would dangle.
    const status::Records stored = d.snapshot().sessions.at("default").blocks.at("t1").statuses;
    EXPECT_EQ(stored.records.at(""), record);
    EXPECT_TRUE(stored.reported);
    // An empty string here is the id of the record just stored, not a sign that nothing is shown.
    EXPECT_EQ(stored.shown, "");
}

// Fills the pane to its limit and adds one more record. The removal already carries "shown":"new",
// although the change that announces "new" comes one envelope later, so both describe the state
// after the whole update.
TEST(StatusUpdate, CapacityEvictionPrecedesTheUpdateInConsecutiveEnvelopes) {
    Dispatcher d(1024);
    new_tab(d, "t1");
    for (std::size_t i = 0; i < status::kMaxRecords; ++i) {
        char id[8];
        // Zero padding keeps byte order and report order the same, which makes r000 both the first
        // reported and the lowest id.
        std::snprintf(id, sizeof id, "r%03zu", i);
        d.report("t1", update(id, status::State::Idle));
    }
    auto [snap, rx] = d.subscribe();
    d.report("t1", update("new", status::State::Done));
    std::vector<Envelope> got = drain(rx);
    EXPECT_EQ(
        describe(got),
        (Strings{"262 terminal.program_status_removed default/t1 {\"ids\":[\"r000\"],"
                 "\"reason\":\"capacity\",\"shown\":\"new\",\"turn\":0}",
                 "263 terminal.program_status_changed default/t1 {\"id\":\"new\",\"reason\":"
                 "\"report\",\"record\":{\"state\":\"done\"},\"shown\":\"new\",\"turn\":0}"}));
    EXPECT_EQ(snap.sequence, 261u);
    // One record left and one came in, so the count stays at the limit.
    EXPECT_EQ(d.snapshot().sessions.at("default").blocks.at("t1").statuses.records.size(),
              status::kMaxRecords);
}

}  // namespace
}  // namespace events
