/*
 * Holds the workspace records to their exact JSON: a stored map must write back byte for byte, the
 * value form must agree with the text form, and a damaged file must fail with an exact message and
 * position. Two fixtures carry much of this. kLayoutFile is already in the writer's compact form,
 * so it serves as both input and expected output, while kSmallFile is spread over lines and has
 * one piece replaced per case. The tables of cases name each row with SCOPED_TRACE, so a failure
 * shows which row it came from. The Resume tests need neither fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "events/block.h"
#include "events/resume.h"
#include "events/session.h"
#include "events/session_map.h"
#include "events/window.h"
#include "support/json/parser.h"
#include "support/json/writer.h"

namespace events {
namespace {

// A layout file as the daemon writes it: two workspaces, one with a split
// tab, a zoomed pane, two floating panes, a hidden pane, ended and running
// panes, status records, a foreground process with further fields, a resume
// and text that needs escaping; the other bound to a remote host with nothing
// open. Block ids t10 and t2 show the byte order of the map.
const std::string kLayoutFile =
    R"({"default":{"session_id":"default","label":"Workspace","revision":12,"active_window":"w2","windows":[)"
    R"({"window_id":"w1","label":"agents","layout":{"type":"split","axis":"horizontal","ratio":0.3333333333333333,)"
    R"("first":{"type":"block","block_id":"t1"},"second":{"type":"split","axis":"vertical","ratio":0.5,)"
    R"("first":{"type":"block","block_id":"t2"},"second":{"type":"block","block_id":"t10"}}},)"
    R"("selected_block":"t2","zoomed_block":"t10","floating":[{"block_id":"t4","frame":[0.2,0.2,0.6,0.6]},)"
    R"({"block_id":"t5","frame":[0.0,0.1,1.0,0.45]}]},)"
    R"({"window_id":"w2","label":"shell","layout":{"type":"block","block_id":"t3"},"selected_block":"t3","zoomed_block":null}],)"
    R"("blocks":{)"
    R"("t1":{"block_id":"t1","running":true,"exit_code":null,"statuses":{"records":{)"
    R"("":{"state":"working","progress":40,"app":"claude","title":"Refactoring","msg":"line one\nline \"two\""},)"
    R"("agent/sub":{"state":"blocked","kind":"permission"}},"turn":3,"reported":true,"shown":""},)"
    R"("title":"claude — ~/src","pwd":"/home/u/src",)"
    R"("foreground":{"name":"claude","cwd":"/home/u/src","pid":4242,"argv":["claude","--resume"],"executable":"/usr/bin/claude"},)"
    R"("started":1700000000123,"resume":{"agent":"claude","session":"abc-123_X"}},)"
    R"("t10":{"block_id":"t10","running":false,"exit_code":-1,"statuses":{"records":{},"turn":0,"reported":false},)"
    R"("title":null,"pwd":null,"foreground":null,"parent":"t2","started":1700000000999},)"
    R"("t2":{"block_id":"t2","running":false,"exit_code":null,"statuses":{"records":{"x":{"state":"done"}},"turn":1,"reported":true,"shown":"x"},)"
    R"("title":"tab\there","pwd":"/tmp","foreground":null,"parent":"t1","started":0},)"
    R"("t3":{"block_id":"t3","running":true,"exit_code":null,"statuses":{"records":{},"turn":0,"reported":false},)"
    R"("title":null,"pwd":null,"foreground":null,"started":1},)"
    R"("t4":{"block_id":"t4","running":true,"exit_code":null,"statuses":{"records":{},"turn":0,"reported":false},)"
    R"("title":null,"pwd":null,"foreground":null,"started":2,"resume":{"agent":"codex","session":"s1"}},)"
    R"("t5":{"block_id":"t5","running":true,"exit_code":0,"statuses":{"records":{},"turn":0,"reported":false},)"
    R"("title":null,"pwd":null,"foreground":null,"started":3},)"
    R"("t6":{"block_id":"t6","running":true,"exit_code":null,"statuses":{"records":{},"turn":0,"reported":false},)"
    R"("title":null,"pwd":null,"foreground":null,"started":4}},)"
    R"("hidden":["t6"]},)"
    R"("remote-1":{"session_id":"remote-1","label":"Build box",)"
    R"("remote":{"id":"h1","label":"Box","hostname":"box.local","user":null,"port":2222},)"
    R"("revision":0,"active_window":null,"windows":[],"blocks":{}}})";

// std::map iterates in ascending key order, so the result shows how the ids sort, not the order
// they were read in. They compare as strings: "t10" comes before "t2" because '1' is less than '2'
// at the second character.
std::vector<std::string> keys_of(const std::map<std::string, Block>& blocks) {
    std::vector<std::string> keys;
    for (const auto& [id, block] : blocks)
        keys.push_back(id);
    return keys;
}

TEST(SessionMap, LayoutFileReadsAndWritesBackByteForByte) {
    auto sessions = parse_session_map(kLayoutFile);
    ASSERT_TRUE(sessions.ok()) << sessions.message();
    // This holds only because the fixture already has the writer's own shape: no white space, keys
    // in declaration order, blocks sorted by id, and an absent parent, resume or shown left out
    // rather than null. A change to a writer's key order has to be made in kLayoutFile too.
    EXPECT_EQ(write_session_map(sessions.value()), kLayoutFile);

    const Session& s = sessions->at("default");
    EXPECT_EQ(keys_of(s.blocks),
              (std::vector<std::string>{"t1", "t10", "t2", "t3", "t4", "t5", "t6"}));
    EXPECT_EQ(s.hidden, std::vector<std::string>{"t6"});
    // Stops the test on a wrong count, since the lines below index windows directly.
    ASSERT_EQ(s.windows.size(), 2u);
    EXPECT_EQ(s.windows[0].floating[1].frame, (Frame{0.0, 0.1, 1.0, 0.45}));
    EXPECT_EQ(s.windows[0].zoomed_block, "t10");
    EXPECT_EQ(s.blocks.at("t10").exit_code, -1);
    EXPECT_EQ(s.blocks.at("t1").title, "claude — ~/src");
    // The file holds backslash escapes; reading turns them into a real line break and bare quotes,
    // and the byte comparison above shows that they are escaped again on writing.
    EXPECT_EQ(s.blocks.at("t1").statuses.records.at("").msg, "line one\nline \"two\"");
    // The foreground object has five keys: name, cwd, pid, argv and executable. Two of them end up
    // in extra, so further fields survive the round trip instead of being dropped.
    EXPECT_EQ(s.blocks.at("t1").foreground->extra.size(), 2u);
    EXPECT_EQ(s.blocks.at("t1").resume->command(), "claude --resume abc-123_X");
    EXPECT_EQ(s.blocks.at("t4").resume->command(), "codex resume s1");
    EXPECT_EQ(sessions->at("remote-1").remote->port, 2222);

    // The same file laid out with white space reads to the same workspaces.
    std::string pretty = json::write_pretty(json::parse(kLayoutFile).value()) + "\n\t\r ";
    // The line break, tab, carriage return and space added after the closing brace must be
    // accepted; other text there is refused, as the "trailing characters" cases below show.
    auto again = parse_session_map(pretty);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(again.value(), sessions.value());
}

TEST(SessionMap, ValueFormHoldsTheTextFormsKeysSorted) {
    auto sessions = parse_session_map(kLayoutFile);
    ASSERT_TRUE(sessions.ok()) << sessions.message();
    for (const auto& [id, session] : sessions.value()) {
        SCOPED_TRACE(id);
        std::string text;
        // write_text emits declaration order, for instance "running" before "exit_code" in a
        // block. Parsing that text and writing it again gives ascending keys, which is the order
        // to_value has to produce.
        write_text(session, text);
        // parse() gives the value form of any text: the two must agree.
        EXPECT_EQ(json::write(to_value(session)), json::write(json::parse(text).value()));
    }
    // Every record's value form, spot-checked for its key order.
    const Session& s = sessions->at("default");
    // t10 has a parent but no resume, so the first key is present and the second left out, while
    // the unset title, pwd and foreground stay as null. Nested objects are sorted as well:
    // "records" precedes "reported" because 'c' is less than 'p'.
    EXPECT_EQ(
        json::write(to_value(s.blocks.at("t10"))),
        R"({"block_id":"t10","exit_code":-1,"foreground":null,"parent":"t2","pwd":null,)"
        R"("running":false,"started":1700000000999,"statuses":{"records":{},"reported":false,"turn":0},"title":null})");
    // w2 has no floating panes, so that key is missing altogether, whereas an unset zoomed_block
    // is still written as null.
    EXPECT_EQ(json::write(to_value(s.windows[1])),
              R"({"label":"shell","layout":{"block_id":"t3","type":"block"},"selected_block":"t3",)"
              R"("window_id":"w2","zoomed_block":null})");
    EXPECT_EQ(json::write(to_value(s.windows[0].floating[0])),
              R"({"block_id":"t4","frame":[0.2,0.2,0.6,0.6]})");
    EXPECT_EQ(json::write(to_value(*s.blocks.at("t4").resume)),
              R"({"agent":"codex","session":"s1"})");
    // An empty hidden list is left out, but windows and blocks are written even when empty, and a
    // remote without a user keeps that key as null.
    std::string value = json::write(to_value(sessions->at("remote-1")));
    EXPECT_EQ(
        value,
        R"({"active_window":null,"blocks":{},"label":"Build box",)"
        R"("remote":{"hostname":"box.local","id":"h1","label":"Box","port":2222,"user":null},)"
        R"("revision":0,"session_id":"remote-1","windows":[]})");
}

TEST(SessionMap, WritersLeaveOutAndNullAsTheRecordsSay) {
    // Only the id is set, so the expected text below also pins the defaults of a new Block:
    // running is true, started is 0 and the optional values are unset.
    Block block;
    block.block_id = "t7";
    Window window;
    window.window_id = "w3";
    window.label = "tab";
    // A layout made from an id alone is a single pane, written as a block node with no split.
    window.layout = Layout("t7");
    window.selected_block = "t7";
    Session session;
    session.session_id = "s";
    session.label = "S";
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // One generic lambda serves all three record types, the argument choosing the overload of
    // write_text. The writers append to the string they are given, so each call starts with an
    // empty one.
    auto text_of = [](const auto& record) {
        std::string out;
        write_text(record, out);
        return out;
    };
    const Case cases[] = {
        {"block without parent and resume", text_of(block),
         R"({"block_id":"t7","running":true,"exit_code":null,"statuses":{"records":{},"turn":0,"reported":false},)"
         R"("title":null,"pwd":null,"foreground":null,"started":0})"},
        {"window without floating panes", text_of(window),
         R"({"window_id":"w3","label":"tab","layout":{"type":"block","block_id":"t7"},"selected_block":"t7","zoomed_block":null})"},
        {"session without remote, tabs or hidden panes", text_of(session),
         R"({"session_id":"s","label":"S","revision":0,"active_window":null,"windows":[],"blocks":{}})"},
        {"empty session map", write_session_map({}), "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
    // Each reads back equal.
    EXPECT_EQ(parse_block(text_of(block)).value(), block);
    // Reading must restore what writing left out: this text has no floating key, and the reader
    // gives back an empty list, equal to the original's.
    EXPECT_EQ(parse_window(text_of(window)).value(), window);
    EXPECT_EQ(parse_session(text_of(session)).value(), session);
    EXPECT_TRUE(parse_session_map("{}").value().empty());
}

TEST(SessionMap, BlockIdsAreOrderedByBytesInBothForms) {
    Session session;
    session.session_id = "s";
    // The ids go in unsorted, so the order found below comes from the map and not from insertion.
    // By bytes it is "T9", "t1", "t10", "t2": 'T' is 0x54 and 't' is 0x74, "t1" is a prefix of
    // "t10", and '1' is below '2'.
    for (const char* id : {"t2", "t10", "T9", "t1"}) {
        Block b;
        b.block_id = id;
        session.blocks[id] = b;
    }
    std::string text;
    write_text(session, text);
    auto value = json::write(to_value(session));
    for (const std::string& form : {text, value}) {
        // The colon in each pattern makes it match a map key and not a block_id value, and the
        // closing quote keeps "t1" from matching inside "t10".
        const auto upper = form.find(R"("T9":)"), t1 = form.find(R"("t1":)"),
                   t10 = form.find(R"("t10":)"), t2 = form.find(R"("t2":)");
        // Checking t2 alone is enough. npos is the largest size, so if one of the other keys were
        // missing, the comparison that expects its position to be less than the next one would
        // fail.
        ASSERT_NE(t2, std::string::npos);
        EXPECT_LT(upper, t1);
        EXPECT_LT(t1, t10);
        EXPECT_LT(t10, t2);
    }
}

TEST(SessionMap, ReaderDefaultsNullsUnknownKeysAndRepeatedIds) {
    // Stored by an older or newer daemon: keys in another order, unknown keys
    // (even in nested records), nulls for optional values, defaults missing.
    const std::string text = R"({"s":{"future":{"x":[1,2]},"blocks":{
        "t1":{"statuses":{"records":{}},"running":true,"block_id":"t1","exit_code":null,
              "resume":null,"parent":null,"foreground":null,"added_later":true},
        "t2":{"block_id":"t2","running":true,"statuses":{"records":{}},
              "resume":{"agent":"Codex","session":"not checked here!","v":2}},
        "t2":{"block_id":"t2","running":false,"statuses":{"records":{}}}},
      "windows":[{"layout":{"type":"block","block_id":"t1"},"window_id":"w1","label":"L",
                  "selected_block":"t1","zoomed_block":null,"extra":0},
                 {"window_id":"w2","label":"M","layout":{"type":"block","block_id":"t2"},
                  "selected_block":"t2","floating":[{"frame":[1,2,3,4],"block_id":"t9","z":1}]}],
      "revision":5,"label":"L","session_id":"s","remote":null,"active_window":null}})";
    auto first = parse_session_map(text);
    ASSERT_TRUE(first.ok()) << first.message();
    const Session& s = first->at("s");
    EXPECT_FALSE(s.remote);
    EXPECT_FALSE(s.active_window);
    EXPECT_TRUE(s.hidden.empty());
    EXPECT_EQ(s.revision, 5u);
    const Block& t1 = s.blocks.at("t1");
    EXPECT_EQ(t1.started, 0u);
    // exit_code, resume, parent and foreground are given as null, title and pwd not at all; both
    // ways must read as absent.
    EXPECT_FALSE(t1.exit_code || t1.resume || t1.parent || t1.foreground || t1.title || t1.pwd);
    // A key repeated in the blocks map keeps its later entry.
    EXPECT_FALSE(s.blocks.at("t2").running);
    // The earlier t2 entry had a resume. Its absence here shows that the later entry replaces the
    // whole block and is not merged into it field by field.
    EXPECT_FALSE(s.blocks.at("t2").resume);
    EXPECT_TRUE(s.windows[0].floating.empty());
    // Whole numbers are accepted for the frame's doubles, and frame may come before block_id.
    EXPECT_EQ(s.windows[1].floating.at(0).frame, (Frame{1, 2, 3, 4}));

    // A workspace id repeated in the map keeps its later entry.
    auto both = parse_session_map(
        R"({"s":{"session_id":"s","label":"first","revision":0,"windows":[],"blocks":{}},)"
        R"("s":{"session_id":"s","label":"later","revision":0,"windows":[],"blocks":{}}})");
    ASSERT_TRUE(both.ok()) << both.message();
    ASSERT_EQ(both->size(), 1u);
    EXPECT_EQ(both->at("s").label, "later");

    // A resume is read as stored; the restore checks it again before use.
    auto resume = parse_resume(R"({"agent":"Codex","session":"x; rm -rf ~"})");
    ASSERT_TRUE(resume.ok()) << resume.message();
    // The session id would be refused too, but the agent is checked first, so the message names
    // only the agent.
    EXPECT_EQ(resume->check().message(), R"(cannot resume "Codex" sessions)");
}

// A layout file laid out over several lines, so that positions show.
const std::string kSmallFile = R"({
  "default": {
    "session_id": "default",
    "label": "Workspace",
    "revision": 1,
    "windows": [{"window_id": "w1", "label": "L", "layout": {"type": "block", "block_id": "t1"},
                 "selected_block": "t1", "floating": [{"block_id": "t2", "frame": [0.1, 0.2, 0.3, 0.4]}]}],
    "blocks": {
      "t1": {"block_id": "t1", "running": true, "statuses": {"records": {}}},
      "t2": {"block_id": "t2", "running": true, "statuses": {"records": {}}}
    }
  }
}
)";

// Each case replaces one piece of kSmallFile and expects the whole read to fail, even where only
// one nested record is affected.
TEST(SessionMap, OneBadRecordMakesTheWholeFileUnreadable) {
    // The unchanged file has to read first; otherwise a case could fail for a reason other than
    // its own replacement.
    ASSERT_TRUE(parse_session_map(kSmallFile).ok()) << parse_session_map(kSmallFile).message();
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        std::string error;
    };
    const Case cases[] = {
        {"block without running", R"("t2", "running": true,)", R"("t2",)",
         "missing field `running` at line 10 column 59"},
        {"block without statuses", R"("t2", "running": true, "statuses": {"records": {}}})",
         R"("t2", "running": true})", "missing field `statuses` at line 10 column 47"},
        {"session without revision", "    \"revision\": 1,\n", "",
         "missing field `revision` at line 11 column 3"},
        {"status records without records", R"("t2", "running": true, "statuses": {"records": {}}})",
         R"("t2", "running": true, "statuses": {}})",
         "missing field `records` at line 10 column 62"},
        {"frame of three numbers", "0.3, 0.4]", "0.3]",
         "invalid length 3, expected an array of length 4 at line 7 column 97"},
        {"frame of five numbers", "0.3, 0.4]", "0.3, 0.4, 0.5]",
         "invalid length 5, expected an array of length 4 at line 7 column 107"},
        {"frame with a string", "0.3, 0.4]", "0.3, \"0.4\"]",
         "invalid type: string \"0.4\", expected f64 at line 7 column 103"},
        {"repeated field", R"("label": "Workspace",)", R"("label": "Workspace", "label": "x",)",
         "duplicate field `label` at line 4 column 33"},
        {"revision of the wrong type", "\"revision\": 1", "\"revision\": \"1\"",
         "invalid type: string \"1\", expected u64 at line 5 column 19"},
        {"window not an object", R"("windows": [{)", R"("windows": [7, {)",
         "invalid type: integer `7`, expected struct Window at line 6 column 17"},
        {"block not an object",
         R"("t1": {"block_id": "t1", "running": true, "statuses": {"records": {}}},)",
         R"("t1": "t1",)",
         "invalid type: string \"t1\", expected struct Block at line 9 column 16"},
        {"session not an object", R"("default": {)", R"("x": null, "default": {)",
         "invalid type: null, expected struct Session at line 2 column 11"},
        {"unknown layout type", R"("type": "block", "block_id": "t1")",
         R"("type": "leaf", "block_id": "t1")",
         "unknown variant `leaf`, expected `block` or `split` at line 6 column 75"},
        {"text after the map", "}\n}\n", "}\n} x\n", "trailing characters at line 13 column 3"},
        {"a second value", "}\n}\n", "}\n}{}", "trailing characters at line 13 column 2"},
        {"map not an object", kSmallFile, "\n  [{}]",
         "invalid type: sequence, expected a map at line 2 column 2"},
        {"nested too deep", "\"revision\": 1",
         "\"revision\": " + std::string(128, '[') + std::string(128, ']'),
         "recursion limit exceeded at line 5 column 142"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = kSmallFile;
        const auto at = text.find(c.from);
        // Stops the test if an edit to kSmallFile has removed the piece a case looks for;
        // replace() would throw on npos.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        auto read = parse_session_map(text);
        EXPECT_FALSE(read.ok());
        EXPECT_EQ(read.message(), c.error);
    }
}

TEST(Resume, MakeChecksTheAgentFirstThenTheSessionId) {
    // These are 26 + 26 + 10 + 2 = 64 characters, so doubling them gives an id of exactly 128,
    // which is accepted; the case with one character more is refused.
    const std::string allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const std::string id128 = allowed + allowed;
    struct Case {
        std::string agent;
        std::string session;
        std::string error;  // empty: made
    };
    const Case cases[] = {
        {"codex", id128, ""},
        {"claude", "a", ""},
        {"Codex", "abc", R"(cannot resume "Codex" sessions)"},
        {"codex ", "abc", R"(cannot resume "codex " sessions)"},
        {"", "abc", R"(cannot resume "" sessions)"},
        {"a\"b\\c", "abc", R"(cannot resume "a\"b\\c" sessions)"},
        {"x\ny\tz\x1b\x7f\xc2\x85é", "abc",
         R"(cannot resume "x\ny\tz\u{1b}\u{7f}\u{85}é" sessions)"},
        {"Codex", "", R"(cannot resume "Codex" sessions)"},
        {"codex", id128 + "a", "invalid agent session id"},
        {"codex", "", "invalid agent session id"},
        {"claude", "a.b", "invalid agent session id"},
        {"claude", "a b", "invalid agent session id"},
        {"claude", "a/b", "invalid agent session id"},
        {"claude", "a;b", "invalid agent session id"},
        {"claude", "caf\xc3\xa9", "invalid agent session id"},
        {"claude", std::string("a\0b", 3), "invalid agent session id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent + " / " + c.session);
        auto made = Resume::make(c.agent, c.session);
        // message() is empty on success, so this one comparison covers the accepted cases as well.
        EXPECT_EQ(made.message(), c.error);
        // The static check() must reach the same verdict as make(), with the same text, without
        // building a Resume.
        EXPECT_EQ(Resume::check(c.agent, c.session).message(), c.error);
        if (made.ok()) {
            EXPECT_EQ(made.value(), (Resume{c.agent, c.session}));
        }
    }
}

// The two agents take the id differently: codex after the subcommand resume, claude after the
// option --resume.
TEST(Resume, CommandResumesTheAgentsSession) {
    EXPECT_EQ(Resume::make("codex", "abc").value().command(), "codex resume abc");
    EXPECT_EQ(Resume::make("claude", "abc").value().command(), "claude --resume abc");
}

}  // namespace
}  // namespace events
