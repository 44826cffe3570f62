/*
 * Checks which events Records returns for updates, clears, queries and lifecycle steps, and what
 * state it keeps afterwards. Most tests are tables in which a row runs against a fresh Records,
 * because turn, shown, stamps and clock carry over from one step to the next. Small helpers build
 * the reports and steps, and describe flattens the returned events into one string, so a single
 * comparison covers ids, record text, reason, turn and shown id. The order of updates matters
 * above all in the capacity tests, where it decides who is evicted. The last tests cover the JSON
 * forms: writing, reading back and the reader's error messages.
 */
#include "events/status_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/json/writer.h"

namespace events::status {
namespace {

// One line per event, so that a failing table row shows what came out:
//   changed <id> <record text> <reason> turn=<n> shown=<id or ->
//   removed [<ids>] <reason> turn=<n> shown=<id or ->
std::string describe(const std::vector<TerminalEvent>& events) {
    std::string out;
    for (const TerminalEvent& event : events) {
        if (!out.empty()) out += " | ";
        if (auto* c = std::get_if<TerminalEvent::ProgramStatusChanged>(&event.kind)) {
            out += "changed " + c->id + " ";
            // write_text appends to its target, which is why it can continue the line begun here.
            write_text(c->record, out);
            // The main record has the empty id, so "shown=" with nothing after it means the main
            // record is shown, while "shown=-" means no record is shown.
            out += " " + c->reason + " turn=" + std::to_string(c->turn) +
                   " shown=" + c->shown.value_or("-");
        } else if (auto* r = std::get_if<TerminalEvent::ProgramStatusRemoved>(&event.kind)) {
            out += "removed [";
            // Ids are joined with commas, so an empty id leaves its mark only beside others: {"",
            // "a"} prints as "[,a]", and {""} alone prints as "[]".
            for (std::size_t i = 0; i < r->ids.size(); ++i)
                out += (i ? "," : "") + r->ids[i];
            out += "] " + r->reason + " turn=" + std::to_string(r->turn) +
                   " shown=" + r->shown.value_or("-");
        } else {
            // An event of another kind still leaves text behind, so it makes a row fail instead of
            // vanishing from the comparison.
            out += "other";
        }
    }
    return out;
}

// The five empty braces leave kind, progress, app, title and msg unset. The fields are filled by
// position, so their order in Record matters here.
Record rec(State state) {
    return Record{state, {}, {}, {}, {}, {}};
}
Record rec(State state, std::string msg) {
    Record r = rec(state);
    r.msg = std::move(msg);
    return r;
}

Report update(std::string id, Record record) {
    return Report{Report::Update{std::move(id), std::move(record)}};
}
Report update(std::string id, State state) {
    return update(std::move(id), rec(state));
}
Report clear(std::string id) {
    return Report{Report::Clear{std::move(id)}};
}
Report query() {
    return Report{Report::Query{}};
}

using Step = std::function<std::vector<TerminalEvent>(Records&)>;

// The captures are copies because the step is stored in a table and runs long after the arguments
// are gone. The lambda passes fresh copies on, so a step can run more than once.
Step up(std::string id, State state) {
    return [=](Records& r) { return r.apply(update(id, state)); };
}
Step clr(std::string id) {
    return [=](Records& r) { return r.apply(clear(id)); };
}
Step life(std::string reason) {
    return [=](Records& r) { return r.lifecycle(reason); };
}

// Runs every step but the last for setup, and describes the last one's events.
std::string run(Records& records, const std::vector<Step>& steps) {
    // Each step overwrites the events of the one before, so whatever setup steps return is dropped
    // unchecked. An empty list of steps would describe as an empty string.
    std::vector<TerminalEvent> events;
    for (const Step& step : steps)
        events = step(records);
    return describe(events);
}

// Zero padding makes byte order agree with numeric order: "009" sorts before "010", whereas "9"
// would sort after "10". The eviction tests depend on this for ids from 0 to 255.
std::string id3(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", n);
    return buf;
}

// The turn goes up by one when the record with the empty id leaves Working, whether through an
// update, a clear or a lifecycle step. In "each stop counts", working to done gives 1, done to
// working leaves it at 1, and working to blocked gives 2. Other ids stopping work, and updates
// from a state other than Working, leave the count alone.
TEST(StatusRecords, TurnAdvancesWhenTheMainRecordStopsWorking) {
    const auto W = State::Working, D = State::Done, B = State::Blocked, I = State::Idle;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::uint64_t turn;
        std::string last_events;
    };
    // The two spaces after "changed" in these strings surround the empty id of the main record.
    const Case cases[] = {
        {"working then done",
         {up("", W), up("", D)},
         1,
         R"(changed  {"state":"done"} report turn=1 shown=)"},
        {"working then blocked",
         {up("", W), up("", B)},
         1,
         R"(changed  {"state":"blocked"} report turn=1 shown=)"},
        {"working then idle",
         {up("", W), up("", I)},
         1,
         R"(changed  {"state":"idle"} report turn=1 shown=)"},
        {"blocked then working",
         {up("", B), up("", W)},
         0,
         R"(changed  {"state":"working"} report turn=0 shown=)"},
        {"working then working",
         {up("", W), up("", W)},
         0,
         R"(changed  {"state":"working"} report turn=0 shown=)"},
        {"a sub record leaves the main one working",
         {up("", W), up("sub", D)},
         0,
         R"(changed sub {"state":"done"} report turn=0 shown=)"},
        {"another record stops working",
         {up("sub", W), up("sub", D)},
         0,
         R"(changed sub {"state":"done"} report turn=0 shown=sub)"},
        {"clear of everything",
         {up("", W), up("a", I), clr("")},
         1,
         "removed [,a] clear turn=1 shown=-"},
        {"clear of another record",
         {up("", W), up("a", I), clr("a")},
         0,
         "removed [a] clear turn=0 shown="},
        {"shell prompt",
         {up("", W), life("shell_prompt")},
         1,
         "removed [] shell_prompt turn=1 shown=-"},
        {"process exit",
         {up("", W), life("process_exit")},
         1,
         "removed [] process_exit turn=1 shown=-"},
        {"reset after done does not count again",
         {up("", W), up("", D), life("reset")},
         1,
         "removed [] reset turn=1 shown=-"},
        {"each stop counts",
         {up("", W), up("", D), up("", W), up("", B)},
         2,
         R"(changed  {"state":"blocked"} report turn=2 shown=)"},
        {"a query never advances", {up("", W), [](Records& r) { return r.apply(query()); }}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        // The steps have to run before the turn is read below, since run is what applies them to
        // the records.
        EXPECT_EQ(run(records, c.steps), c.last_events);
        EXPECT_EQ(records.turn, c.turn);
    }
}

// Blocked wins over Error, then Working, Done and Idle, and a tie goes to the lowest id in byte
// order, which puts the empty id first. Ids beginning with "agent/" are passed over even when
// blocked, so with {"agent/x" blocked, "z" idle} the shown id is "z".
TEST(StatusRecords, ShownRecordFollowsStatePriorityThenIdOrder) {
    const auto W = State::Working, D = State::Done, B = State::Blocked, I = State::Idle,
               E = State::Error;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, State>> records;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {"blocked beats error", {{"a", E}, {"b", B}}, "b"},
        {"error beats working", {{"a", W}, {"b", E}}, "b"},
        {"working beats done", {{"a", D}, {"b", W}}, "b"},
        {"done beats idle", {{"a", I}, {"b", D}}, "b"},
        {"same state: first id in byte order", {{"b", I}, {"a", I}, {"c", I}}, "a"},
        {"upper case sorts before lower case", {{"a", I}, {"B", I}}, "B"},
        {"the main record comes first", {{"a", D}, {"", D}}, ""},
        {"agent records are never shown", {{"agent/x", B}, {"z", I}}, "z"},
        {"only agent records: nothing shown", {{"agent/x", B}, {"agent/y", I}}, std::nullopt},
        {"the prefix needs its slash", {{"agent", I}, {"agentx", B}}, "agentx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        std::vector<TerminalEvent> events;
        for (const auto& [id, state] : c.records)
            events = records.apply(update(id, state));
        EXPECT_EQ(records.shown, c.shown);
        // This has to be an ASSERT, because the next line indexes the first event.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(std::get<TerminalEvent::ProgramStatusChanged>(events[0].kind).shown, c.shown);
    }
}

// Clearing an id takes that id and those that continue it with a slash. Clearing "a" removes "a/b"
// and "a/b/c" but leaves "ab" and "a.b", which merely share its first letter. The empty id clears
// everything, and an id without a match returns no event, even if its parent exists, as "a/b/c/d"
// shows.
TEST(StatusRecords, ClearRemovesARecordAndEverythingBelowIt) {
    struct Case {
        std::string id;
        std::string events;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"a", "removed [a,a/b,a/b/c] clear turn=0 shown=", {"", "a.b", "ab", "b"}},
        {"a/b", "removed [a/b,a/b/c] clear turn=0 shown=", {"", "a", "a.b", "ab", "b"}},
        {"", "removed [,a,a.b,a/b,a/b/c,ab,b] clear turn=0 shown=-", {}},
        {"zz", "", {"", "a", "a.b", "a/b", "a/b/c", "ab", "b"}},
        {"a/b/c/d", "", {"", "a", "a.b", "a/b", "a/b/c", "ab", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("clear " + c.id);
        Records records;
        // The ids arrive unsorted, so the sorted lists expected above cannot come from arrival
        // order. In byte order "." comes before "/", which puts "a.b" ahead of "a/b".
        for (const char* id : {"b", "a/b/c", "ab", "a", "a.b", "a/b", ""}) {
            (void)records.apply(update(id, State::Idle));
        }
        EXPECT_EQ(describe(records.apply(clear(c.id))), c.events);
        std::vector<std::string> left;
        for (const auto& [id, record] : records.records)
            left.push_back(id);
        EXPECT_EQ(left, c.left);
        // The check runs one way: a stamp must not outlive its record, but a record may lack a
        // stamp, as those read back from text do.
        for (const auto& [id, stamp] : records.stamps)
            EXPECT_TRUE(records.records.count(id));
    }
}

TEST(StatusRecords, UpdateKeepsTheEarlierMessageOnlyForTheSameStateWithoutOne) {
    // Every field is set, so one wrongly carried over to the next update shows up in the stored
    // text. In the last row the kind changes to auth and progress, app and title disappear, while
    // the message survives.
    Record full{State::Blocked, Kind::Question, 40, "app", "title", "earlier"};
    struct Case {
        const char* name;
        Record next;
        std::string stored;
    };
    const Case cases[] = {
        {"same state, no message", rec(State::Blocked), R"({"state":"blocked","msg":"earlier"})"},
        {"same state, own message", rec(State::Blocked, "new"),
         R"({"state":"blocked","msg":"new"})"},
        {"other state, no message", rec(State::Working), R"({"state":"working"})"},
        {"other fields are never kept",
         Record{State::Blocked, Kind::Auth, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         R"({"state":"blocked","kind":"auth","msg":"earlier"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        (void)records.apply(update("x", full));
        auto events = records.apply(update("x", c.next));
        std::string stored;
        write_text(records.records.at("x"), stored);
        EXPECT_EQ(stored, c.stored);
        // The event must carry the merged record, not the one sent: in the first row it shows
        // "earlier" although the update had no message.
        EXPECT_EQ(describe(events), "changed x " + c.stored + " report turn=0 shown=x");
    }
}

// An update that changes nothing still returns its event and still advances the clock, so two
// identical updates leave it at 2.
TEST(StatusRecords, IdenticalUpdatesAreEachAnnounced) {
    Records records;
    auto first = records.apply(update("a", State::Working));
    auto second = records.apply(update("a", State::Working));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(records.clock, 2u);
}

// Fills `records` with ids 000…255 updated in the order given.
void fill(Records& records, const std::vector<int>& order) {
    // The position in the order, not the number itself, decides how old a record's stamp is.
    for (int n : order)
        (void)records.apply(update(id3(n), State::Idle));
}

TEST(StatusRecords, CapacityEvictsTheLeastRecentlyUpdatedRecord) {
    std::vector<int> ascending, descending;
    for (int n = 0; n < 256; ++n) {
        ascending.push_back(n);
        descending.push_back(255 - n);
    }
    struct Eviction {
        std::string victim;
        std::string shown;  // after the operation, in both of its events
    };
    struct Case {
        const char* name;
        std::vector<int> order;
        std::vector<int> touched;  // updated again before the new ids arrive
        std::vector<Eviction> evictions;
    };
    // Every record is idle, so the shown id is simply the lowest one left. In the first row
    // evicting 000 moves it to 001. In the last row 000 and 001 get stamps newer than that of 255,
    // so 002 is the oldest and 000 stays shown.
    const Case cases[] = {
        {"oldest stamp first", ascending, {}, {{"000", "001"}, {"001", "002"}, {"002", "003"}}},
        // The stamp decides, not the id: 255 was updated first.
        {"stamps, not ids", descending, {}, {{"255", "000"}, {"254", "000"}, {"253", "000"}}},
        {"a record updated again goes to the back",
         ascending,
         {0, 1},
         {{"002", "000"}, {"003", "000"}, {"004", "000"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        fill(records, c.order);
        for (int n : c.touched) {
            // An update of an id that exists never evicts.
            EXPECT_EQ(describe(records.apply(update(id3(n), State::Idle))),
                      "changed " + id3(n) + R"( {"state":"idle"} report turn=0 shown=000)");
        }
        ASSERT_EQ(records.records.size(), kMaxRecords);
        for (std::size_t i = 0; i < c.evictions.size(); ++i) {
            const Eviction& e = c.evictions[i];
            // Letters sort after digits, so a newcomer never becomes the shown record here.
            const std::string fresh = "new" + std::to_string(i);
            // The removal is announced before the change that caused it. Both events already carry
            // the shown id that holds after the whole operation.
            EXPECT_EQ(describe(records.apply(update(fresh, State::Idle))),
                      "removed [" + e.victim + "] capacity turn=0 shown=" + e.shown +
                          " | changed " + fresh + R"( {"state":"idle"} report turn=0 shown=)" +
                          e.shown);
            EXPECT_EQ(records.records.size(), kMaxRecords);
            EXPECT_FALSE(records.records.count(e.victim));
            EXPECT_FALSE(records.stamps.count(e.victim));
        }
    }
}

TEST(StatusRecords, RecordsReadBackEvictUnstampedIdsFirstInIdOrder) {
    std::string text = R"({"records":{)";
    for (int n = 0; n < 256; ++n) {
        text += (n ? "," : "") + std::string("\"") + id3(n) + R"(":{"state":"done"})";
    }
    text += "}}";
    auto read = parse_records(text);
    ASSERT_TRUE(read.ok()) << read.message();
    Records records = std::move(read).value();
    // Stamps and clock are not part of the text, so a read starts without any update history.
    EXPECT_TRUE(records.stamps.empty());
    EXPECT_EQ(records.clock, 0u);

    // 000 and 002 get stamps; every unstamped id goes before them, and then
    // the stamped ones leave oldest first, newcomers included.
    (void)records.apply(update("002", State::Done));
    (void)records.apply(update("000", State::Done));
    std::vector<std::string> evicted;
    // The 258 rounds use up 254 unstamped ids, then the two stamped ones, then the first two
    // newcomers.
    for (int i = 0; i < 258; ++i) {
        auto events = records.apply(update("n" + id3(i), State::Done));
        ASSERT_EQ(events.size(), 2u);
        evicted.push_back(std::get<TerminalEvent::ProgramStatusRemoved>(events[0].kind).ids.at(0));
    }
    std::vector<std::string> expected;
    for (int n = 1; n < 256; ++n) {
        if (n != 2) expected.push_back(id3(n));
    }
    // 002 was stamped before 000, so it leaves first despite its higher id.
    expected.insert(expected.end(), {"002", "000", "n000", "n001"});
    EXPECT_EQ(evicted, expected);
}

// A shell prompt or a process exit removes working and blocked records and keeps done, error and
// idle ones, while a reset removes all of them. With "b" and "w" gone, "e" is shown, because Error
// ranks above Done and Idle. The turn stays 0, since "w" is not the main record.
TEST(StatusRecords, LifecycleEndsWhatRunsOrWaits) {
    struct Case {
        std::string reason;
        std::string events;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"shell_prompt", "removed [b,w] shell_prompt turn=0 shown=e", {"d", "e", "i"}},
        {"process_exit", "removed [b,w] process_exit turn=0 shown=e", {"d", "e", "i"}},
        {"reset", "removed [b,d,e,i,w] reset turn=0 shown=-", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Records records;
        (void)records.apply(update("w", State::Working));
        (void)records.apply(update("i", State::Idle));
        (void)records.apply(update("b", State::Blocked));
        (void)records.apply(update("d", State::Done));
        (void)records.apply(update("e", State::Error));
        EXPECT_EQ(describe(records.lifecycle(c.reason)), c.events);
        std::vector<std::string> left;
        for (const auto& [id, record] : records.records)
            left.push_back(id);
        EXPECT_EQ(left, c.left);
        // Nothing left to end: no event at all.
        EXPECT_TRUE(records.lifecycle(c.reason).empty());
        EXPECT_TRUE(records.reported);
    }
    Records empty;
    EXPECT_TRUE(empty.lifecycle("reset").empty());
}

// The reader keeps the stored shown id even where the states contradict it, here "a" although "b"
// is blocked. A query corrects that field without returning an event and leaves turn, reported and
// clock as they were.
TEST(StatusRecords, QueryOnlyRecomputesTheShownRecord) {
    auto read = parse_records(
        R"({"records":{"a":{"state":"idle"},"b":{"state":"blocked"}},"turn":3,"shown":"a"})");
    ASSERT_TRUE(read.ok()) << read.message();
    Records records = std::move(read).value();
    EXPECT_TRUE(records.apply(query()).empty());
    EXPECT_EQ(records.shown, "b");
    EXPECT_EQ(records.turn, 3u);
    EXPECT_FALSE(records.reported);
    EXPECT_EQ(records.clock, 0u);
}

TEST(StatusRecords, ReportedStaysTrueOnceAnUpdateWasTaken) {
    Records records;
    (void)records.apply(clear(""));
    // A clear does not count as a report taken; it needs an update to set the flag.
    EXPECT_FALSE(records.reported);
    (void)records.apply(update("a", State::Idle));
    EXPECT_TRUE(records.reported);
    (void)records.apply(clear(""));
    (void)records.lifecycle("reset");
    EXPECT_TRUE(records.records.empty());
    EXPECT_TRUE(records.reported);
}

TEST(StatusRecords, WrittenForms) {
    Records empty;
    Records full;
    // The fields are set directly, not through apply, so that stamps and clock hold values that
    // must be missing from the output.
    full.records[""] = rec(State::Working);
    full.records["b"] = Record{State::Blocked, Kind::Permission, 7, "x", "t", "m"};
    full.turn = 4;
    full.reported = true;
    full.shown = "b";
    full.stamps["b"] = 9;  // working data: never written
    full.clock = 9;
    // Two writers are compared. The direct text keeps a fixed field order with state first, while
    // the form that goes through a JSON value has its keys sorted. An unset shown id is left out
    // of both.
    struct Case {
        const char* name;
        const Records& records;
        std::string text;
        std::string value;
    };
    const Case cases[] = {
        {"empty", empty, R"({"records":{},"turn":0,"reported":false})",
         R"({"records":{},"reported":false,"turn":0})"},
        {"full", full,
         R"({"records":{"":{"state":"working"},"b":{"state":"blocked","kind":"permission","progress":7,"app":"x","title":"t","msg":"m"}},"turn":4,"reported":true,"shown":"b"})",
         R"({"records":{"":{"state":"working"},"b":{"app":"x","kind":"permission","msg":"m","progress":7,"state":"blocked","title":"t"}},"reported":true,"shown":"b","turn":4})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "prefix";
        write_text(c.records, text);
        EXPECT_EQ(text, "prefix" + c.text);
        EXPECT_EQ(json::write(to_value(c.records)), c.value);
        auto back = parse_records(c.text);
        ASSERT_TRUE(back.ok()) << back.message();
        // Stamps and clock are lost in writing, so they are reset here before the comparison with
        // what was read.
        Records expected = c.records;
        expected.stamps.clear();
        expected.clock = 0;
        EXPECT_EQ(back.value(), expected);
    }
}

TEST(StatusRecords, Reader) {
    struct Case {
        const char* text;
        std::string error;  // empty: reads
        std::uint64_t turn = 0;
        bool reported = false;
        std::optional<std::string> shown;
    };
    // Fields may come in any order, unknown ones are skipped, and a null shown id equals a missing
    // one; only records is required. The column in an error is where the reader stopped: for a
    // missing field the closing brace, so 10 in {"turn":1}, and for a duplicate the closing quote
    // of its second name.
    const Case cases[] = {
        {R"({"records":{}})", ""},
        {R"({"shown":null,"extra":[1,{"a":2}],"reported":true,"turn":7,"records":{}})", "", 7,
         true},
        {R"({"records":{},"shown":"zz"})", "", 0, false, "zz"},
        {R"({"turn":1})", "missing field `records` at line 1 column 10"},
        {R"({"records":{},"turn":1,"turn":2})", "duplicate field `turn` at line 1 column 29"},
        {R"({"records":{"a":{"state":"finished"}}})",
         "unknown variant `finished`, expected one of `idle`, `working`, `done`, `blocked`, "
         "`error` at line 1 column 35"},
        {R"({"records":{"a":{}}})", "missing field `state` at line 1 column 18"},
        {R"({"records":{},"turn":-1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 23"},
        {R"({"records":[]})", "invalid type: sequence, expected a map at line 1 column 11"},
        {"5", "invalid type: integer `5`, expected struct Records at line 1 column 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = parse_records(c.text);
        // A successful read has an empty message, so this one comparison covers both kinds of row.
        EXPECT_EQ(read.message(), c.error);
        if (!read.ok()) continue;
        EXPECT_EQ(read->turn, c.turn);
        EXPECT_EQ(read->reported, c.reported);
        EXPECT_EQ(read->shown, c.shown);
    }
}

}  // namespace
}  // namespace events::status
