/*
 * Pins the JSON forms of a status record and of the state and kind names inside it. A record is
 * written as text in declaration order or as a generic value with sorted keys, and both must read
 * back to an equal record. Optional fields that are not set are left out of both forms, and the
 * reader treats null for them as not set. State is the one required field, and refusals from text
 * carry a position that those from a value lack.
 */
#include "events/status_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/json/json.h"

namespace events::status {
namespace {

std::string text_of(const Record& r) {
    std::string out;
    write_text(r, out);
    return out;
}

TEST(StatusRecordJson, BothWrittenForms) {
    struct Case {
        Record record;
        std::string text;   // declaration order
        std::string value;  // the value form written out
    };
    // The first row has only a state and the second has all six fields. In the third, progress 0
    // and an empty title are set and must be written, so a writer testing for zero or empty
    // instead of presence would fail. The fourth covers escaping: quote, backslash, newline and
    // the control byte 1 are escaped, while the slash and the two UTF-8 bytes of the accented
    // letter pass unchanged. Its expected text is pieced together because hex escapes do not work
    // inside raw strings.
    const Case cases[] = {
        {{.state = State::Idle}, R"({"state":"idle"})", R"({"state":"idle"})"},
        {{.state = State::Blocked,
          .kind = Kind::Auth,
          .progress = 40,
          .app = "tool",
          .title = "T",
          .msg = "M"},
         R"({"state":"blocked","kind":"auth","progress":40,"app":"tool","title":"T","msg":"M"})",
         R"({"app":"tool","kind":"auth","msg":"M","progress":40,"state":"blocked","title":"T"})"},
        {{.state = State::Working, .progress = 0, .title = ""},
         R"({"state":"working","progress":0,"title":""})",
         R"({"progress":0,"state":"working","title":""})"},
        {{.state = State::Done, .msg = "q\"b\\s/\xc3\xa9\n\x01"},
         R"({"state":"done","msg":"q\"b\\s/)"
         "\xc3\xa9"
         R"(\n\u0001"})",
         R"({"msg":"q\"b\\s/)"
         "\xc3\xa9"
         R"(\n\u0001","state":"done"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(c.record), c.text);
        EXPECT_EQ(json::write(to_value(c.record)), c.value);
        // Each form goes to its own reader, text to parse_record and value to read_record, so a
        // fault in one pair cannot hide behind the other.
        auto back = parse_record(c.text);
        ASSERT_TRUE(back.ok()) << c.text << ": " << back.message();
        EXPECT_EQ(*back, c.record);
        auto from_value = read_record(to_value(c.record));
        ASSERT_TRUE(from_value.ok()) << from_value.message();
        EXPECT_EQ(*from_value, c.record);
    }
}

TEST(StatusRecordJson, NamesOfStatesAndKinds) {
    // These spellings are the stored format: renaming one would make records already written
    // unreadable. A new state needs a row here and a place in the list that the refusal below
    // spells out.
    const std::pair<State, std::string> states[] = {{State::Idle, "idle"},
                                                    {State::Working, "working"},
                                                    {State::Done, "done"},
                                                    {State::Blocked, "blocked"},
                                                    {State::Error, "error"}};
    for (const auto& [state, text] : states) {
        EXPECT_EQ(to_value(state), json::Value(text));
        std::string out;
        write_text(state, out);
        // Written alone, a name is a complete JSON string with its quotes, ready to stand as a
        // field's value.
        EXPECT_EQ(out, "\"" + text + "\"");
        auto back = read_state(json::Value(text));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, state);
    }
    const std::pair<Kind, std::string> kinds[] = {
        {Kind::Permission, "permission"}, {Kind::Question, "question"}, {Kind::Auth, "auth"}};
    for (const auto& [kind, text] : kinds) {
        EXPECT_EQ(to_value(kind), json::Value(text));
        std::string out;
        write_text(kind, out);
        EXPECT_EQ(out, "\"" + text + "\"");
        auto back = read_kind(json::Value(text));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, kind);
    }
    // A string that is no known name is answered with the full list of choices, in the order of
    // the table above.
    EXPECT_EQ(read_state(json::Value("completed")).message(),
              "unknown variant `completed`, expected one of `idle`, `working`, `done`, "
              "`blocked`, `error`");
    // A value that is not a string fails on its type, before any comparison with the names, so no
    // list of choices is given.
    EXPECT_EQ(read_kind(json::Value(1)).message(),
              "invalid type: integer `1`, expected variant identifier");
}

TEST(StatusRecordJson, Reader) {
    struct Case {
        std::string text;
        std::optional<Record> record;
        std::string error;
    };
    // In the first row the skipped array contains a "state" of its own, which must not count as
    // the record's or as a duplicate. Progress is limited only by its type: 255 is accepted and
    // 256 refused. Names match by exact case, so "Auth" is unknown. A null state is refused as a
    // wrong type, not reported as missing, unlike null in the optional fields. An app given first
    // as null still makes a second "app" a duplicate. The last row lacks its closing brace and
    // fails at column 15, the end of the text.
    const Case cases[] = {
        // Any order, unknown keys skipped with their values, null as absent.
        {R"({"msg":"m","x":[1,{"state":2}],"state":"done","y":null})",
         Record{.state = State::Done, .msg = "m"}},
        {R"({"state":"working","kind":null,"progress":null,"app":null,"title":null,"msg":null})",
         Record{.state = State::Working}},
        {" {\n \"state\" : \"error\" } \n", Record{.state = State::Error}},
        // Stored values are taken as they stand.
        {R"({"state":"idle","kind":"question","progress":255,"app":"has space!",)"
         R"("title":"line\nbreak"})",
         Record{.state = State::Idle,
                .kind = Kind::Question,
                .progress = 255,
                .app = "has space!",
                .title = "line\nbreak"}},
        // Refusals.
        {R"({"kind":"auth"})", std::nullopt, "missing field `state` at line 1 column 15"},
        {R"({})", std::nullopt, "missing field `state` at line 1 column 2"},
        {R"({"state":"idle","state":"done"})", std::nullopt,
         "duplicate field `state` at line 1 column 23"},
        {R"({"state":"idle","app":null,"app":"a"})", std::nullopt,
         "duplicate field `app` at line 1 column 32"},
        {R"({"state":"completed"})", std::nullopt,
         "unknown variant `completed`, expected one of `idle`, `working`, `done`, `blocked`, "
         "`error` at line 1 column 20"},
        {R"({"state":"blocked","kind":"Auth"})", std::nullopt,
         "unknown variant `Auth`, expected one of `permission`, `question`, `auth` at line 1 "
         "column 32"},
        {R"({"state":5})", std::nullopt,
         "invalid type: integer `5`, expected variant identifier at line 1 column 10"},
        {R"({"state":null})", std::nullopt,
         "invalid type: null, expected variant identifier at line 1 column 13"},
        {R"({"state":"idle","progress":256})", std::nullopt,
         "invalid value: integer `256`, expected u8 at line 1 column 30"},
        {R"({"state":"idle","progress":-1})", std::nullopt,
         "invalid value: integer `-1`, expected u8 at line 1 column 29"},
        {R"({"state":"idle","progress":1.5})", std::nullopt,
         "invalid type: floating point `1.5`, expected u8 at line 1 column 30"},
        {R"({"state":"idle","title":7})", std::nullopt,
         "invalid type: integer `7`, expected a string at line 1 column 25"},
        {R"("idle")", std::nullopt,
         "invalid type: string \"idle\", expected struct Record at line 1 column 6"},
        {R"({"state":"idle"} x)", std::nullopt, "trailing characters at line 1 column 18"},
        {R"({"state":"idle")", std::nullopt, "EOF while parsing an object at line 1 column 15"},
    };
    for (const auto& c : cases) {
        auto read = parse_record(c.text);
        // Rows that give a record leave `error` empty, so the choice between the branches rests on
        // `record` alone.
        if (c.record) {
            ASSERT_TRUE(read.ok()) << c.text << ": " << read.message();
            EXPECT_EQ(*read, *c.record) << c.text;
        } else {
            EXPECT_EQ(read.message(), c.error) << c.text;
        }
    }
}

}  // namespace
}  // namespace events::status
