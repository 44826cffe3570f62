/*
 * Checks that a filter read from JSON lets the right events through and that bad filter text is
 * refused with an exact message. One fixed list of events is the shared input, and expectations
 * are indexes into it, so its order is part of the tests. Filter text goes through the JSON reader
 * into a Filter, which is then tried on the events one by one. Other tests build a Filter directly
 * or read one from a parsed value.
 */
#include "events/filter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "events/tests/event_builders.h"
#include "support/json/json.h"

namespace events {
namespace {

using SE = SessionEvent;
using TE = TerminalEvent;
using VE = ServerEvent;

using testing::server;
using testing::session;
using testing::terminal;

// The events every filter below is tested against, by index.
const std::vector<Event>& stream() {
    // Built on the first call and shared by reference afterwards. Tests name events by position,
    // in the expected sets and as stream()[3] and stream()[6], so a new event belongs at the end;
    // one inserted earlier shifts the later numbers.
    static const std::vector<Event> events = {
        session("default", SE::WindowCreated{"w1", "Tab"}),                  // 0
        session("other", SE::WindowCreated{"w2", "Tab"}),                    // 1
        session("default", SE::BlockCreated{"t3"}),                          // 2
        terminal("default", "t3", TE::Bell{}),                               // 3
        terminal("default", "t4", TE::Bell{}),                               // 4
        terminal("other", "t3", TE::Bell{}),                                 // 5
        terminal("default", "t3", TE::ProgramStatusRemoved{{"a"}, "x", 1}),  // 6
        server(VE::SessionCreated{SessionInfo{"default", "Workspace"}}),     // 7
        server(VE::SessionDestroyed{"default"}),                             // 8
        server(VE::SessionCreated{SessionInfo{"other", "Other"}}),           // 9
        server(VE::ClientJoined{Client{"client-2", {}, nullptr, 0}}),        // 10
        server(VE::HostsChanged{"h"}),                                       // 11
        session("default", SE::BlockClosed{"t3"}),                           // 12
        server(VE::TailscaleStatusChanged{}),                                // 13
    };
    return events;
}

// Expected set for a filter without conditions. It is counted from the list itself, so it grows
// with stream(), unlike the sets written out by hand.
std::set<int> all() {
    std::set<int> every;
    for (int i = 0; i < static_cast<int>(stream().size()); ++i)
        every.insert(i);
    return every;
}

struct MatchCase {
    std::string filter;
    std::set<int> passes;
};

// Session, block and category must each hold when given. Name and types form one further
// condition: an event passes when its name equals name or is in types. So name window_created with
// types block_created gives 0, 1 and 2, and an empty types takes nothing from a given name but
// alone selects no event. A null member counts as absent.
TEST(Filter, MatchesTheEventsItSelects) {
    const MatchCase cases[] = {
        {"{}", all()},
        {R"({"session":null,"block":null,"category":null,"name":null,"types":null})", all()},
        {R"({"category":"terminal"})", {3, 4, 5, 6}},
        {R"({"category":"session"})", {0, 1, 2, 12}},
        {R"({"category":{"server":null}})", {7, 8, 9, 10, 11, 13}},
        // A terminal event's name carries its family; the bare kind matches nothing.
        {R"({"name":"bell"})", {}},
        {R"({"name":"terminal.bell"})", {3, 4, 5}},
        {R"({"types":["terminal.program_status_removed"]})", {6}},
        {R"({"name":"window_created","types":["block_created"]})", {0, 1, 2}},
        {R"({"name":"terminal.bell","types":[]})", {3, 4, 5}},
        {R"({"types":[]})", {}},
        {R"({"types":null})", all()},
        // Of the server events only session_created and session_destroyed
        // belong to a workspace.
        {R"({"session":"default"})", {0, 2, 3, 4, 6, 7, 8, 12}},
        {R"({"session":"Default"})", {}},
        {R"({"session":"other","category":"server"})", {9}},
        // Only terminal events have a pane, so not even block_created of t3.
        {R"({"block":"t3"})", {3, 5, 6}},
        {R"({"session":"default","block":"t3"})", {3, 6}},
        {R"({"block":"t3","category":"session"})", {}},
        {R"({"category":"server","types":["session_created","hosts_changed"]})", {7, 9, 11}},
        {R"({"session":"default","name":"session_destroyed"})", {8}},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.filter);
        auto filter = json::read_text(c.filter, read_filter);
        // ASSERT leaves the test here, since a failed read has no filter to match with.
        ASSERT_TRUE(filter.ok()) << filter.message();
        std::set<int> passed;
        for (int i = 0; i < static_cast<int>(stream().size()); ++i) {
            if (filter.value().matches(stream()[i])) passed.insert(i);
        }
        EXPECT_EQ(passed, c.passes);
    }
}

// A name test agrees with Event::name for near misses of every kind.
TEST(Filter, NameTestIsExactEquality) {
    // These differ from real names in the prefix, in case, by a cut or by an extra character. A
    // comparison by prefix, suffix or folded case would accept some of them.
    std::vector<std::string> candidates = {"",
                                           "terminal.",
                                           "terminal",
                                           "bell",
                                           "terminal.bellx",
                                           "terminal.window_created",
                                           "Terminal.bell",
                                           "terminal.terminal.bell"};
    // The events' own names supply the matches and a trailing space gives more near misses. Names
    // that occur twice, such as that of the bells, only repeat a check.
    for (const Event& e : stream()) {
        candidates.push_back(e.name());
        candidates.push_back(e.name() + " ");
    }
    for (const Event& e : stream()) {
        for (const std::string& c : candidates) {
            SCOPED_TRACE(e.name() + " vs " + c);
            EXPECT_EQ(Filter{.name = c}.matches(e), e.name() == c);
            // The candidate stands second, after an entry that matches nothing, so the search must
            // go past the first name in the list.
            const Filter by_types{.types = std::vector<std::string>{"x", c}};
            EXPECT_EQ(by_types.matches(e), e.name() == c);
        }
    }
}

// The keys come in the reverse of the member order, so a reader that relied on position would fill
// the wrong members.
TEST(Filter, ReaderFillsTheMembersGiven) {
    auto filter = json::read_text(
        R"({"types":["a","b"],"name":"n","category":"terminal","block":"t1","session":"s"})",
        read_filter);
    ASSERT_TRUE(filter.ok()) << filter.message();
    EXPECT_EQ(filter.value(),
              (Filter{"s", "t1", Category::Terminal, "n", std::vector<std::string>{"a", "b"}}));

    auto empty_types = json::read_text(R"({"types":[]})", read_filter);
    ASSERT_TRUE(empty_types.ok());
    // An empty list must stay distinct from an absent one: the first matches no event by itself,
    // the second sets no condition.
    ASSERT_TRUE(empty_types.value().types.has_value());
    EXPECT_TRUE(empty_types.value().types->empty());
    EXPECT_EQ(json::read_text("{}", read_filter).value(), Filter{});
}

struct Refusal {
    std::string filter;
    std::string error;
};

TEST(Filter, ReaderRefusesWithItsTexts) {
    const std::string keys = "expected one of `session`, `block`, `category`, `name`, `types`";
    const std::string categories = "expected one of `session`, `terminal`, `server`";
    // A bad key or string is reported at its closing quote: in {"Session":"default"} the key fills
    // columns 2 to 10, giving column 10. A refused array is reported just before its bracket, so
    // {"name":["a"]} gives 8 and a bare [] gives 0.
    const Refusal cases[] = {
        {R"({"Session":"default"})", "unknown field `Session`, " + keys + " at line 1 column 10"},
        {R"({"name":"bell","events":[]})",
         "unknown field `events`, " + keys + " at line 1 column 23"},
        {R"({"category":"Terminal"})",
         "unknown variant `Terminal`, " + categories + " at line 1 column 22"},
        {R"({"session":"a","session":"b"})", "duplicate field `session` at line 1 column 24"},
        {R"({"types":null,"types":[]})", "duplicate field `types` at line 1 column 21"},
        {R"({"category":5})",
         "invalid type: integer `5`, expected string or map at line 1 column 13"},
        {R"({"category":{"terminal":1}})",
         "invalid type: integer `1`, expected unit variant at line 1 column 25"},
        {R"({"category":{"Terminal":null}})",
         "unknown variant `Terminal`, " + categories + " at line 1 column 29"},
        {R"({"category":{}})",
         "invalid value: map, expected map with a single key at line 1 column 14"},
        {R"({"session":1})", "invalid type: integer `1`, expected a string at line 1 column 12"},
        {R"({"block":true})",
         "invalid type: boolean `true`, expected a string at line 1 column 13"},
        {R"({"name":["a"]})", "invalid type: sequence, expected a string at line 1 column 8"},
        {R"({"types":"bell"})",
         "invalid type: string \"bell\", expected a sequence at line 1 column 15"},
        {R"({"types":["bell",1]})",
         "invalid type: integer `1`, expected a string at line 1 column 18"},
        {"[]", "invalid type: sequence, expected struct Filter at line 1 column 0"},
        {R"("bell")", "invalid type: string \"bell\", expected struct Filter at line 1 column 6"},
        {"null", "invalid type: null, expected struct Filter at line 1 column 4"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(json::read_text(c.filter, read_filter).message(), c.error);
    }
}

// The protocol server reads the filter from a request already parsed: the
// same rules, no positions.
TEST(Filter, ReaderWorksOnParsedRequests) {
    auto request = json::parse(
        R"({"type":"events.subscribe","filter":{"category":"terminal","name":"terminal.bell"}})");
    ASSERT_TRUE(request.ok());
    // The filter is one member of a larger request, so read_filter gets a value from inside the
    // parsed tree, which has to outlive the call.
    auto filter = read_filter(*request.value().find("filter"));
    ASSERT_TRUE(filter.ok()) << filter.message();
    EXPECT_TRUE(filter.value().matches(stream()[3]));
    // Event 6 is a terminal event too but has another name, so category and name must both hold.
    EXPECT_FALSE(filter.value().matches(stream()[6]));

    auto bad = json::parse(R"({"block":"t1","Category":"terminal"})");
    ASSERT_TRUE(bad.ok());
    EXPECT_EQ(read_filter(bad.value()).message(),
              "unknown field `Category`, expected one of `session`, `block`, `category`, `name`, "
              "`types`");
    // A category can also be read by itself, with the same case-sensitive names.
    EXPECT_EQ(read_category(json::Value("server")).value(), Category::Server);
    EXPECT_EQ(read_category(json::Value("Server")).message(),
              "unknown variant `Server`, expected one of `session`, `terminal`, `server`");
}

}  // namespace
}  // namespace events
