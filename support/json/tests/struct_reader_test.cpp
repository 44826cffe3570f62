/*
 * Exercises json::StructReader, which fills a C++ struct from a JSON object. A reader function
 * registers the struct's members by name, calls read() once they are registered, and returns the
 * struct or the first failure. The same function serves two sources: read_text() runs it on source
 * text and adds a position to a failure, while calling it on the result of json::parse gives the
 * bare message. Most tests therefore pair the two, including the cases where they differ because a
 * parsed value has lost its repeated keys and source order.
 */
#include "support/json/struct_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json/parser.h"
#include "support/json/read_text.h"

namespace {

struct Inner {
    std::uint32_t n = 0;
};

Result<Inner> read_inner(const json::Value& v) {
    Inner inner;
    json::StructReader r("Inner");
    r.required("n", inner.n);
    ORVANE_TRY(r.read(v));
    // Runs only after read() has filled n, and gives the tests a failure that comes from the
    // reader function itself and not from StructReader.
    if (inner.n == 13) return fail("unlucky inner");
    return inner;
}

struct Host {
    std::string id;
    std::optional<std::string> user;
    // An absent port leaves this 22 in place, because the reader writes to the member only when
    // the key is there.
    std::uint16_t port = 22;
    std::vector<std::string> tags;
    std::optional<Inner> inner;
};

// Shows the three ways to register a member. A required one must be present; an optional one ends
// up empty if absent or null; a defaulted one may be absent but refuses null. The nested record
// takes read_inner as an extra argument, so its failures travel up through this read.
Result<Host> read_host(const json::Value& v) {
    Host h;
    json::StructReader r("Host");
    r.required("id", h.id);
    r.optional("user", h.user);
    r.defaulted("port", h.port);
    r.defaulted("tags", h.tags);
    r.optional("inner", h.inner, read_inner);
    ORVANE_TRY(r.read(v));
    return h;
}

// Registers fewer members than read_host, so tags and inner would count as unknown here too. The
// error message lists the registered names in this order.
Result<Host> read_host_strict(const json::Value& v) {
    Host h;
    json::StructReader r("Host");
    r.deny_unknown();
    r.required("id", h.id);
    r.optional("user", h.user);
    r.defaulted("port", h.port);
    ORVANE_TRY(r.read(v));
    return h;
}

Result<Host> read_host_unit(const json::Value& v) {
    Host h;
    json::StructReader r("Host");
    // Changes only how a null is named in an error message, not whether it is accepted.
    r.null_as_unit();
    r.required("id", h.id);
    r.defaulted("port", h.port);
    ORVANE_TRY(r.read(v));
    return h;
}

TEST(JsonStructReader, ReadsPresentAbsentAndNullMembers) {
    struct Case {
        const char* text;
        std::string id;
        std::optional<std::string> user;
        std::uint16_t port;
        std::size_t tags;
        // Holds the nested n and not an Inner, which has no equality operator to compare with.
        std::optional<std::uint32_t> inner;
    };
    // The rows cover members left out, explicit nulls, members out of declaration order with port
    // 0 replacing the default, and the largest u16 next to an unknown member whose nested value is
    // skipped whole.
    const Case cases[] = {
        {R"({"id":"a"})", "a", std::nullopt, 22, 0, std::nullopt},
        {R"({"id":"a","user":null,"inner":null})", "a", std::nullopt, 22, 0, std::nullopt},
        {R"({"user":"u","port":0,"id":"b","tags":["x","y"],"inner":{"n":4}})", "b", "u", 0, 2, 4u},
        {R"({"id":"a","port":65535,"unknown":[1,{"deep":null}]})", "a", std::nullopt, 65535, 0,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Form 0 reads straight from text, form 1 from a parsed value; both must fill the struct
        // identically.
        for (int form = 0; form < 2; ++form) {
            auto host = form == 0 ? json::read_text(c.text, read_host)
                                  : read_host(json::parse(c.text).value());
            ASSERT_TRUE(host.ok()) << c.text << ": " << host.message();
            EXPECT_EQ(host->id, c.id) << c.text;
            EXPECT_EQ(host->user, c.user) << c.text;
            EXPECT_EQ(host->port, c.port) << c.text;
            EXPECT_EQ(host->tags.size(), c.tags) << c.text;
            EXPECT_EQ(host->inner.has_value(), c.inner.has_value()) << c.text;
            if (c.inner) {
                EXPECT_EQ(host->inner->n, *c.inner) << c.text;
            }
        }
    }
}

struct ErrorCase {
    std::string text;
    std::string from_text;   // read_text's message, with its position
    std::string from_value;  // reading json::parse(text); empty: it succeeds
};

// Works with any of the host readers, which share this signature. Each text must be valid JSON,
// since the second half parses it first; syntax faults have a test of their own below.
void check(const std::vector<ErrorCase>& cases, Result<Host> (*reader)(const json::Value&)) {
    for (const auto& c : cases) {
        auto from_text = json::read_text(c.text, reader);
        EXPECT_EQ(from_text.message(), c.from_text) << c.text;
        auto parsed = json::parse(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text;
        // A success has an empty message, which is how an empty from_value states that reading the
        // value succeeds.
        EXPECT_EQ(reader(*parsed).message(), c.from_value) << c.text;
    }
}

TEST(JsonStructReader, FailuresAndWhereTheyAreReported) {
    // Positions come from byte offsets. In {"id":5} the scalar ends at column 7, and that is
    // reported. In {"id":[1]} the bracket is the 7th byte but the report says 6, because an array
    // or object is placed at the offset where it begins, with 6 bytes before it; [] at the very
    // start thus gives column 0. The wording also has a rule: 70000 is an integer outside u16,
    // hence an invalid value, while 1.0 is another kind of number, hence an invalid type.
    check(
        {
            // A missing member is noticed after the closing brace.
            {R"({"port":5})", "missing field `id` at line 1 column 10", "missing field `id`"},
            {"{\n  \"port\": 5\n}\n", "missing field `id` at line 3 column 1",
             "missing field `id`"},
            // A repeated member is noticed after its key; a value has none.
            {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14", ""},
            {R"({"id":"a","user":null,"user":"x"})", "duplicate field `user` at line 1 column 28",
             ""},
            // A wrong scalar is noticed after it, a wrong array or object at its bracket.
            {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7",
             "invalid type: integer `5`, expected a string"},
            {R"({"id":[1]})", "invalid type: sequence, expected a string at line 1 column 6",
             "invalid type: sequence, expected a string"},
            {R"({"id": {}})", "invalid type: map, expected a string at line 1 column 7",
             "invalid type: map, expected a string"},
            {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10",
             "invalid type: null, expected a string"},
            {R"({"id":"a","port":70000})",
             "invalid value: integer `70000`, expected u16 at line 1 column 22",
             "invalid value: integer `70000`, expected u16"},
            {R"({"id":"a","port":-1})",
             "invalid value: integer `-1`, expected u16 at line 1 column 19",
             "invalid value: integer `-1`, expected u16"},
            {R"({"id":"a","port":1.0})",
             "invalid type: floating point `1.0`, expected u16 at line 1 column 20",
             "invalid type: floating point `1.0`, expected u16"},
            {R"({"id":"a","port":null})", "invalid type: null, expected u16 at line 1 column 21",
             "invalid type: null, expected u16"},
            {R"({"id":"a","tags":["x",2]})",
             "invalid type: integer `2`, expected a string at line 1 column 23",
             "invalid type: integer `2`, expected a string"},
            {R"({"id":"a","tags":"x"})",
             "invalid type: string \"x\", expected a sequence at line 1 column 20",
             "invalid type: string \"x\", expected a sequence"},
            // Not an object at all.
            {"[]", "invalid type: sequence, expected struct Host at line 1 column 0",
             "invalid type: sequence, expected struct Host"},
            {" \"x\\n\"", "invalid type: string \"x\\n\", expected struct Host at line 1 column 6",
             "invalid type: string \"x\\n\", expected struct Host"},
            {"null", "invalid type: null, expected struct Host at line 1 column 4",
             "invalid type: null, expected struct Host"},
            // Nested records report their own failures at their own places.
            {R"({"id":"a","inner":{}})", "missing field `n` at line 1 column 20",
             "missing field `n`"},
            {R"({"id":"a","inner":{"n":"x"}})",
             "invalid type: string \"x\", expected u32 at line 1 column 26",
             "invalid type: string \"x\", expected u32"},
            {R"({"id":"a","inner":[]})",
             "invalid type: sequence, expected struct Inner at line "
             "1 column 18",
             "invalid type: sequence, expected struct Inner"},
            // A reader's own failure is placed after the value it was reading.
            {R"({"id":"a","inner":{"n":13} })", "unlucky inner at line 1 column 26",
             "unlucky inner"},
        },
        read_host);
}

// Members are checked as they are visited and missing ones only at the end, so the visiting order
// decides which of several faults is reported. In {"port":"x","id":5} text meets port first, while
// a value meets id first because it sorts lower. A duplicate can win only in text, as parsing to a
// value has already merged it.
TEST(JsonStructReader, TheFirstFailureInVisitOrderWins) {
    check(
        {
            // Source order for text, ascending key order for a value.
            {R"({"port":"x","id":5})",
             "invalid type: string \"x\", expected u16 at line 1 column 11",
             "invalid type: integer `5`, expected a string"},
            {R"({"port":"x","id":"a","id":"b"})",
             "invalid type: string \"x\", expected u16 at line 1 column 11",
             "invalid type: string \"x\", expected u16"},
            {R"({"id":"a","id":"b","port":"x"})", "duplicate field `id` at line 1 column 14",
             "invalid type: string \"x\", expected u16"},
            // A bad value is reported before a missing member.
            {R"({"port":"x"})", "invalid type: string \"x\", expected u16 at line 1 column 11",
             "invalid type: string \"x\", expected u16"},
            // Missing members are looked for in declaration order.
            {R"({})", "missing field `id` at line 1 column 2", "missing field `id`"},
        },
        read_host);

    // An object built in code in another order is visited as its value form.
    json::Object unsorted;
    // port is set first on purpose. The expected complaint about id shows that the reader visits
    // in key order and does not rely on how the object was built.
    unsorted.set("port", "x");
    unsorted.set("id", 5);
    EXPECT_EQ(read_host(unsorted).message(), "invalid type: integer `5`, expected a string");
}

// Names match by exact case, so Id is unknown. It is reported ahead of the missing id, which would
// be noticed only at the closing brace. The place is the end of the key, before its value is
// looked at: column 14 for zz.
TEST(JsonStructReader, UnknownMembersAreSkippedOrRefused) {
    check(
        {
            {R"({"id":"a","zz":1})",
             "unknown field `zz`, expected one of `id`, `user`, `port` at line 1 column 14",
             "unknown field `zz`, expected one of `id`, `user`, `port`"},
            {R"({"Id":"a"})",
             "unknown field `Id`, expected one of `id`, `user`, `port` at line 1 column 5",
             "unknown field `Id`, expected one of `id`, `user`, `port`"},
        },
        read_host_strict);
    // The same text as the first row passes when deny_unknown() was not called.
    EXPECT_TRUE(json::read_text(R"({"id":"a","zz":1})", read_host).ok());
}

TEST(JsonStructReader, NullCanBeCalledUnitValue) {
    check(
        {
            {R"({"id":null})", "invalid type: unit value, expected a string at line 1 column 10",
             "invalid type: unit value, expected a string"},
            {R"({"id":"a","port":null})",
             "invalid type: unit value, expected u16 at line 1 column 21",
             "invalid type: unit value, expected u16"},
        },
        read_host_unit);
}

// In the first text the record is complete and valid after 10 bytes, yet the x at column 12 still
// fails the read: a filled struct is not returned unless the rest of the text is white space.
TEST(JsonStructReader, ReadTextRefusesSyntaxFaultsAndTrailingText) {
    EXPECT_EQ(json::read_text(R"({"id":"a"} x)", read_host).message(),
              "trailing characters at line 1 column 12");
    EXPECT_EQ(json::read_text(R"({"id":"a",})", read_host).message(),
              "trailing comma at line 1 column 11");
    EXPECT_EQ(json::read_text("", read_host).message(),
              "EOF while parsing a value at line 1 column 0");
}

TEST(JsonStructReader, ReaderCanBeReusedAndKeepsDefaultsWhenAbsent) {
    std::uint16_t port = 7;
    std::string id;
    // Registered once and read three times, with id and port as the shared targets, so both
    // variables must outlive the last read.
    json::StructReader r("R");
    r.required("id", id);
    r.defaulted("port", port);
    ASSERT_TRUE(r.read(json::Object{{"id", "a"}, {"port", 9}}).ok());
    EXPECT_EQ(port, 9);
    // A second read must not remember members seen in the first.
    ASSERT_TRUE(r.read(json::Object{{"id", "b"}}).ok());
    EXPECT_EQ(id, "b");
    // Still 9, not the initial 7: a defaulted member that is absent is left as it stands, and no
    // earlier default is restored. Code that reuses a reader has to reset its targets if it wants
    // the default back.
    EXPECT_EQ(port, 9);
    // id still holds "b" from the read before, but presence is tracked anew for each read, so the
    // member counts as missing. The message has no position because the object was built in code.
    EXPECT_EQ(r.read(json::Object{{"port", 1}}).message(), "missing field `id`");
}

}  // namespace
