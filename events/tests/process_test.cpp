/*
 * Pins the JSON forms of a process record and the rules for reading it back. Two writers are
 * compared, write_text with name, cwd and pid first and to_value with sorted keys, and two
 * readers, parse_optional from text and read_process from a generic value. Keys other than those
 * three travel through `extra`, and the last test sends such a record out and back by both routes.
 */
#include "events/process.h"

#include <gtest/gtest.h>

#include <string>

#include "support/json/json.h"

namespace events {
namespace {

Process vim() {
    Process p{"vim", "/home/me/src", 42, {}};
    // "argv" is not a field of its own, so it lives in `extra`. The parse table below expects this
    // same record from text that puts pid first.
    p.extra["argv"] = json::Array{"vim", "notes.md"};
    return p;
}

TEST(Process, FurtherKeysFollowPidInTextAndSortInValues) {
    std::string text;
    write_text(vim(), text);
    EXPECT_EQ(text, R"({"name":"vim","cwd":"/home/me/src","pid":42,"argv":["vim","notes.md"]})");
    EXPECT_EQ(json::write(to_value(vim())),
              R"({"argv":["vim","notes.md"],"cwd":"/home/me/src","name":"vim","pid":42})");

    Process many{"sh", "/", 1, {}};
    // Inserted as zeta, executable, a, and expected as a, executable, zeta. The nested object is
    // sorted too, so {"y","x"} comes out as {"x","y"}.
    many.extra["zeta"] = 1;
    many.extra["executable"] = "/bin/sh";
    many.extra["a"] = json::Object{{"y", 1}, {"x", 2}};
    text.clear();
    write_text(many, text);
    EXPECT_EQ(
        text,
        R"({"name":"sh","cwd":"/","pid":1,"a":{"x":2,"y":1},"executable":"/bin/sh","zeta":1})");
}

TEST(Process, WritersNeverRepeatTheirOwnKeys) {
    // Code may put anything in `extra`; a repeated key would make the stored
    // record unreadable, so the record's own fields win.
    Process p{"vim", "/", 42, {}};
    p.extra["pid"] = 7;
    p.extra["name"] = "other";
    p.extra["tty"] = "pts/3";
    std::string text;
    write_text(p, text);
    EXPECT_EQ(text, R"({"name":"vim","cwd":"/","pid":42,"tty":"pts/3"})");
    // Reads what was really written: had 7 replaced 42 in the text, the pid check below would
    // fail.
    auto back = read_process(json::parse(text).value());
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(back.value().pid, 42u);
    // A sorted object holds one "pid", so here the risk is overwriting rather than repeating: 42
    // must survive, not the 7 from `extra`.
    EXPECT_EQ(json::write(to_value(p)), R"({"cwd":"/","name":"vim","pid":42,"tty":"pts/3"})");
}

// An empty `process` has two meanings, a text of null that reads well or a refused text, and
// `error` tells them apart.
struct OptionalCase {
    std::string text;
    std::optional<Process> process;
    std::string error;  // empty when the text reads
};

TEST(Process, ParseOptionalReadsForegroundReports) {
    // Columns count from 1 and mostly name the last character consumed: 4294967296 begins at
    // column 29 and is refused at 38, its last digit. A missing field is noticed at the closing
    // brace, a duplicate at the end of the repeated key. An array is refused before its bracket is
    // consumed, hence column 0.
    const OptionalCase cases[] = {
        {"null", std::nullopt, ""},
        {" \t\r\nnull \n", std::nullopt, ""},
        {R"({"pid":42,"name":"vim","cwd":"/home/me/src","argv":["vim","notes.md"]})", vim(), ""},
        {R"({"name":"top","cwd":"/","pid":4294967295})", Process{"top", "/", 4294967295u, {}}, ""},
        {"{}", std::nullopt, "missing field `name` at line 1 column 2"},
        {R"({"pid":1})", std::nullopt, "missing field `name` at line 1 column 9"},
        {R"({"name":"a","pid":1})", std::nullopt, "missing field `cwd` at line 1 column 20"},
        {R"({"name":"a","cwd":"/"})", std::nullopt, "missing field `pid` at line 1 column 22"},
        {R"({"name":"a","name":"b","cwd":"/","pid":1})", std::nullopt,
         "duplicate field `name` at line 1 column 18"},
        {R"({"name":"a","cwd":"/","pid":4294967296})", std::nullopt,
         "invalid value: integer `4294967296`, expected u32 at line 1 column 38"},
        {R"({"name":"a","cwd":"/","pid":-1})", std::nullopt,
         "invalid value: integer `-1`, expected u32 at line 1 column 30"},
        {R"({"name":"a","cwd":"/","pid":42.0})", std::nullopt,
         "invalid type: floating point `42.0`, expected u32 at line 1 column 32"},
        {R"({"name":1,"cwd":"/","pid":1})", std::nullopt,
         "invalid type: integer `1`, expected a string at line 1 column 9"},
        {"[]", std::nullopt, "invalid type: sequence, expected struct Process at line 1 column 0"},
        {"42", std::nullopt,
         "invalid type: integer `42`, expected struct Process at line 1 column 2"},
        {"null x", std::nullopt, "trailing characters at line 1 column 6"},
        {R"({"name":"a","cwd":"/","pid":1}})", std::nullopt,
         "trailing characters at line 1 column 31"},
        {"", std::nullopt, "EOF while parsing a value at line 1 column 0"},
    };
    for (const OptionalCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = Process::parse_optional(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(read.ok()) << read.message();
            // Compares optionals, so for null the reader must succeed and still hold no record.
            EXPECT_EQ(read.value(), c.process);
        } else {
            EXPECT_EQ(read.message(), c.error);
        }
    }
}

TEST(Process, FurtherValuesArePassedOnAsGenericValues) {
    auto read = Process::parse_optional(
        R"({"name":"a","cwd":"/","pid":1,"env":{"b":1,"a":2,"b":3},"n":null,"f":1.5})");
    ASSERT_TRUE(read.ok()) << read.message();
    const Process& p = *read.value();
    // The null under "n" counts as an entry, unlike a key that is absent. Inside "env" the
    // repeated "b" is no error: the last value, 3, is kept, whereas a repeated field of the record
    // itself is refused.
    ASSERT_EQ(p.extra.size(), 3u);
    EXPECT_TRUE(p.extra.at("n").is_null());
    std::string text;
    write_text(p, text);
    EXPECT_EQ(text, R"({"name":"a","cwd":"/","pid":1,"env":{"a":2,"b":3},"f":1.5,"n":null})");
    // Written and read back, the record is unchanged.
    EXPECT_EQ(Process::parse_optional(text).value(), p);
    EXPECT_EQ(read_process(to_value(p)).value(), p);
}

}  // namespace
}  // namespace events
