/*
 * Pins how a remote host record is written and read as JSON. There are three written forms,
 * compact text, indented text and a generic value with sorted keys, and three readers, for one
 * host from text, one host from a value and a list from text. The readers from text add a line and
 * column to a refusal, while the reader from a value gives the bare message. Several tests feed a
 * writer's output to the matching reader, so a change to one side shows up against the other.
 */
#include "events/remote_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json/json.h"

namespace events {
namespace {

// Label and hostname are fixed, so the tests vary only id, user and port, the parts whose written
// form or limits matter here.
RemoteHost host(std::string id, std::optional<std::string> user, std::uint16_t port) {
    return RemoteHost{std::move(id), "Build box", "build.example", std::move(user), port};
}

std::string compact(const RemoteHost& h) {
    std::string out;
    write_text(h, out);
    return out;
}

TEST(RemoteHost, WritersKeepTheirKeyOrders) {
    const RemoteHost with_user = host("h1", "dev", 2222);
    const RemoteHost without_user = host("h2", std::nullopt, 22);

    EXPECT_EQ(
        compact(with_user),
        R"({"id":"h1","label":"Build box","hostname":"build.example","user":"dev","port":2222})");
    // An absent user is still written, as null, between "hostname" and "port".
    EXPECT_EQ(
        compact(without_user),
        R"({"id":"h2","label":"Build box","hostname":"build.example","user":null,"port":22})");
    EXPECT_EQ(
        json::write(to_value(without_user)),
        R"({"hostname":"build.example","id":"h2","label":"Build box","port":22,"user":null})");
}

TEST(RemoteHost, IndentedWriterNestsUnderItsLevel) {
    std::string top;
    // Level 0 puts the braces at the margin and the fields two spaces in. No newline follows the
    // closing brace.
    write_indented(host("h1", "dev", 22), 0, top);
    EXPECT_EQ(top,
              "{\n"
              "  \"id\": \"h1\",\n"
              "  \"label\": \"Build box\",\n"
              "  \"hostname\": \"build.example\",\n"
              "  \"user\": \"dev\",\n"
              "  \"port\": 22\n"
              "}");

    // As an element of the saved-hosts array: one level deeper.
    std::string nested = "[\n  ";
    // The writer appends, and it does not indent the opening brace: the two spaces before it come
    // from the caller's prefix. Level 1 then puts the fields at four spaces and the closing brace
    // at two. The newline before the bracket is again the caller's to add.
    write_indented(host("h2", std::nullopt, 0), 1, nested);
    nested += "\n]";
    EXPECT_EQ(nested,
              "[\n"
              "  {\n"
              "    \"id\": \"h2\",\n"
              "    \"label\": \"Build box\",\n"
              "    \"hostname\": \"build.example\",\n"
              "    \"user\": null,\n"
              "    \"port\": 0\n"
              "  }\n"
              "]");
    // The hand-built array must also be readable as a list, which shows that the nested form fits
    // between the caller's brackets.
    EXPECT_EQ(parse_remote_hosts(nested).value(),
              std::vector<RemoteHost>{host("h2", std::nullopt, 0)});
}

struct ReadCase {
    std::string text;
    std::optional<RemoteHost> host;  // the record read, or none when refused
    std::string error;               // the refusal read from text
};

TEST(RemoteHost, ReaderFromTextAcceptsAndRefuses) {
    const RemoteHost minimal{"h1", "L", "m", std::nullopt, 22};
    // The accepted rows cover free key order, a skipped unknown key with a nested value, a user
    // that is null or left out with the same result, and both ends of the port range, 0 and 65535.
    // Among the refusals, a number outside the range is an invalid value, while 22.5 or "22" is an
    // invalid type. A user given first as null still counts as seen, so a second "user" is a
    // duplicate, reported at column 66 where the repeated key ends.
    const ReadCase cases[] = {
        {R"({"id":"h1","label":"L","hostname":"m","port":22})", minimal, ""},
        {R"({"port":22,"hostname":"m","label":"L","id":"h1","user":null})", minimal, ""},
        {R"({"id":"h1","label":"L","hostname":"m","port":22,"note":{"x":[1,{}]}})", minimal, ""},
        {R"({"id":"h1","label":"L","hostname":"m","user":"u","port":0})",
         RemoteHost{"h1", "L", "m", "u", 0}, ""},
        {R"({"id":"h1","label":"L","hostname":"m","port":65535})",
         RemoteHost{"h1", "L", "m", std::nullopt, 65535}, ""},
        {R"({"id":"h1","label":"L","hostname":"m"})", std::nullopt,
         "missing field `port` at line 1 column 38"},
        // Required keys are missed in declaration order, not input order.
        {R"({"port":1})", std::nullopt, "missing field `id` at line 1 column 10"},
        {R"({"id":"h1","label":"L","port":1})", std::nullopt,
         "missing field `hostname` at line 1 column 32"},
        {R"({"id":"h1","label":"L","hostname":"m","port":70000})", std::nullopt,
         "invalid value: integer `70000`, expected u16 at line 1 column 50"},
        {R"({"id":"h1","label":"L","hostname":"m","port":-1})", std::nullopt,
         "invalid value: integer `-1`, expected u16 at line 1 column 47"},
        {R"({"id":"h1","label":"L","hostname":"m","port":22.5})", std::nullopt,
         "invalid type: floating point `22.5`, expected u16 at line 1 column 49"},
        {R"({"id":"h1","label":"L","hostname":"m","port":"22"})", std::nullopt,
         "invalid type: string \"22\", expected u16 at line 1 column 49"},
        {R"({"id":"h1","id":"h2","label":"L","hostname":"m","port":22})", std::nullopt,
         "duplicate field `id` at line 1 column 15"},
        {R"({"id":"h1","label":"L","hostname":"m","port":22,"user":null,"user":"u"})", std::nullopt,
         "duplicate field `user` at line 1 column 66"},
        {R"({"id":7,"label":"L","hostname":"m","port":22})", std::nullopt,
         "invalid type: integer `7`, expected a string at line 1 column 7"},
        {R"({"id":"h1","label":"L","hostname":"m","user":false,"port":22})", std::nullopt,
         "invalid type: boolean `false`, expected a string at line 1 column 50"},
        {R"("h1")", std::nullopt,
         "invalid type: string \"h1\", expected struct RemoteHost at line 1 column 4"},
        {"null", std::nullopt, "invalid type: null, expected struct RemoteHost at line 1 column 4"},
        {R"({"id":"h1","label":"L","hostname":"m","port":22} x)", std::nullopt,
         "trailing characters at line 1 column 50"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = parse_remote_host(c.text);
        // The presence of a host picks the branch, since a successful read of a single host has no
        // empty outcome.
        if (c.host) {
            ASSERT_TRUE(read.ok()) << read.message();
            EXPECT_EQ(read.value(), *c.host);
        } else {
            EXPECT_EQ(read.message(), c.error);
        }
    }
}

TEST(RemoteHost, ReaderFromValueFollowsTheSameRulesWithoutPositions) {
    const std::pair<std::string, std::string> refusals[] = {
        {R"({"id":"h1","label":"L","hostname":"m"})", "missing field `port`"},
        {R"({"id":"h1","label":"L","hostname":"m","port":70000})",
         "invalid value: integer `70000`, expected u16"},
        {R"([1,2])", "invalid type: sequence, expected struct RemoteHost"},
    };
    // The text must parse as plain JSON first, so that the refusal comes from read_remote_host and
    // not from the parser. By then the positions are gone, and 70000 is refused with the same
    // words as above but no line or column.
    for (const auto& [text, error] : refusals) {
        SCOPED_TRACE(text);
        auto value = json::parse(text);
        ASSERT_TRUE(value.ok());
        EXPECT_EQ(read_remote_host(value.value()).message(), error);
    }

    // A host nested in a request, and the value writer's output read back.
    auto request = json::parse(R"({"type":"hosts.add","host":{"id":"h","label":"L",)"
                               R"("hostname":"m","user":"me","port":22}})");
    ASSERT_TRUE(request.ok());
    // The dereference relies on the request text having a "host" key. The reader gets only that
    // inner object, so "type" beside it plays no part.
    auto nested = read_remote_host(*request.value().find("host"));
    ASSERT_TRUE(nested.ok()) << nested.message();
    EXPECT_EQ(nested.value(), (RemoteHost{"h", "L", "m", "me", 22}));
    EXPECT_EQ(read_remote_host(to_value(nested.value())).value(), nested.value());
}

TEST(RemoteHost, TextFormsRoundTrip) {
    // Chosen for what could get lost on the way: both ends of the port range, a quote, a backslash
    // and a tab that need escaping, and a non-ASCII letter. The last host has an empty user, which
    // must come back as an empty string and not as an absent user.
    const RemoteHost hosts[] = {
        host("h1", "dev", 22),
        host("h2", std::nullopt, 65535),
        RemoteHost{"quote\"back\\slash", "tab\there", "ümlaut/host", "", 0},
    };
    for (const RemoteHost& h : hosts) {
        EXPECT_EQ(parse_remote_host(compact(h)).value(), h);
        std::string indented;
        // Level 2 without any enclosing text: the opening brace comes first and the deeper
        // whitespace lies inside the object, so the result can be read on its own.
        write_indented(h, 2, indented);
        EXPECT_EQ(parse_remote_host(indented).value(), h);
    }
}

TEST(RemoteHost, ListReaderKeepsOrderAndFailsWhole) {
    EXPECT_TRUE(parse_remote_hosts("[]").value().empty());
    // Whitespace is accepted before, inside and after the brackets.
    EXPECT_TRUE(parse_remote_hosts(" [ ]\n").value().empty());

    // The ids arrive as b, then a, and must stay so: a reader that sorted by id would fail here.
    auto two = parse_remote_hosts(R"([{"id":"b","label":"L","hostname":"m","port":2},)"
                                  R"( {"id":"a","label":"L","hostname":"m","port":1}])");
    ASSERT_TRUE(two.ok()) << two.message();
    // Stops the test before the indexing below if the list is shorter than two.
    ASSERT_EQ(two.value().size(), 2u);
    EXPECT_EQ(two.value()[0].id, "b");
    EXPECT_EQ(two.value()[1].id, "a");

    // A single object is not taken as a list of one. Like other containers of the wrong kind, it
    // is refused at column 0, before its brace is consumed.
    EXPECT_EQ(parse_remote_hosts(R"({"id":"a"})").message(),
              "invalid type: map, expected a sequence at line 1 column 0");
    // The first host is complete, yet the result is the second one's error. The column counts
    // through the whole text, not from the start of the element: the first host ends at 47, the
    // comma is 48 and the second host's closing brace is 58.
    EXPECT_EQ(parse_remote_hosts(R"([{"id":"a","label":"L","hostname":"m","port":1},{"id":"b"}])")
                  .message(),
              "missing field `label` at line 1 column 58");
    EXPECT_EQ(parse_remote_hosts("").message(), "EOF while parsing a value at line 1 column 0");
}

}  // namespace
}  // namespace events
