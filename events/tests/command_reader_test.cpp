/*
 * Checks how JSON text is turned into commands by reading it and writing the outcome back as one
 * line, either the command with its fields or the error message. The path runs from the parser
 * through an optional change of form to read_command, and then to the describing function. One
 * table holds inputs with expected outcomes, a second test compares two forms of the same input
 * with each other, and the last one reads through the text reader to check the position added to a
 * fault.
 */
#include "events/command.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "support/json/parser.h"
#include "support/json/read_text.h"
#include "support/json/writer.h"

namespace events {
namespace {

// A command as one line of text, every field shown, texts quoted, "-" for
// none: focus "s" "t1", float "s" "t1" frame=[0.0,0.0,1.0,1.0],
// label "s" window=- "Work".
std::string describe(const Command& command) {
    // Quoting as JSON keeps an empty text visible as "" and apart from the bare dash used for an
    // absent one.
    auto text = [](std::string_view s) { return json::write(json::Value(s)); };
    auto number = [](double d) { return json::write(json::Value(d)); };
    // The dash is unquoted, so a window really named "-" would still print differently.
    auto optional = [&](const std::optional<std::string>& s) {
        return s ? text(*s) : std::string("-");
    };
    // The name comes from the command itself, so each row also checks op_name against the tag that
    // was read.
    std::string out(command.op_name());
    auto add = [&](const std::string& part) { out += " " + part; };
    // The lambda is compiled once for each command type, and if constexpr drops the branches that
    // do not fit; with a plain if, reading c.frame would not compile for a type without that
    // field. A type with no branch still compiles and prints its session alone, which is what
    // destroy_session relies on. A new command with more fields needs a branch here, or they go
    // unseen.
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            // Stands outside the branches, so each command type must have a session.
            add(text(c.session));
            // These three share one shape and differ only in the name already written.
            if constexpr (std::is_same_v<T, Command::Focus> || std::is_same_v<T, Command::Close> ||
                          std::is_same_v<T, Command::Hide>) {
                add(text(c.block));
            } else if constexpr (std::is_same_v<T, Command::Zoom>) {
                add(text(c.block));
                add(c.enabled ? "on" : "off");
            } else if constexpr (std::is_same_v<T, Command::Resize>) {
                add(text(c.window));
                std::string path = "path=[";
                // A comma goes before each step but the first, so [0,1] prints as path=[0,1] and
                // no steps as path=[]. The steps are printed as whole numbers in full, up to
                // 18446744073709551615.
                for (std::size_t i = 0; i < c.path.size(); ++i)
                    path += (i ? "," : "") + std::to_string(c.path[i]);
                add(path + "]");
                // Printed as a double, so an input of 1 shows as 1.0. That makes visible that a
                // whole number was accepted and converted.
                add("ratio=" + number(c.ratio));
            } else if constexpr (std::is_same_v<T, Command::Swap>) {
                add(text(c.block));
                add(text(c.with));
            } else if constexpr (std::is_same_v<T, Command::Float>) {
                add(text(c.block));
                // An absent frame is printed as a dash rather than skipped, since absent and given
                // frames mean different things when the command is applied.
                if (c.frame) {
                    const Frame& f = *c.frame;
                    add("frame=[" + number(f[0]) + "," + number(f[1]) + "," + number(f[2]) + "," +
                        number(f[3]) + "]");
                } else {
                    add("frame=-");
                }
            } else if constexpr (std::is_same_v<T, Command::Dock>) {
                add(text(c.block));
                add(text(c.target));
                add(std::string(axis_name(c.axis)));
            } else if constexpr (std::is_same_v<T, Command::Label>) {
                // Labelled because the window may be missing; two bare texts in a row would not
                // tell which is which.
                add("window=" + optional(c.window));
                add(text(c.label));
            } else if constexpr (std::is_same_v<T, Command::CreateSession>) {
                add(text(c.label));
                // The host is written whole as JSON. Its members come out sorted, whatever their
                // order in the input: a host starting with "port" is printed starting with
                // "hostname".
                add("remote=" + (c.remote ? json::write(to_value(*c.remote)) : std::string("-")));
            }
        },
        command.op);
    return out;
}

// What reading a text gives: the command described, or "error: <message>".
std::string read(std::string_view text, json::Value (*form)(json::Value)) {
    // The form is a function applied between parsing and reading, which lets one helper serve both
    // the document as parsed and its value form.
    auto parsed = json::parse_document(text);
    // A prefix of its own, so that a slip in a test's JSON is not taken for a fault found by
    // read_command.
    if (!parsed.ok()) return "unparsable: " + parsed.message();
    auto command = read_command(form(std::move(parsed).value()));
    if (!command.ok()) return "error: " + command.message();
    return describe(*command);
}

// Leaves the parsed document alone, with its member order and any repeated keys, which the
// duplicate field rows depend on.
json::Value as_document(json::Value v) {
    return v;
}
json::Value as_value_form(json::Value v) {
    return std::move(v).sorted();
}

// Holds views, not copies. What they point to must outlive the table, which holds for literals and
// for strings declared before the table in the same test.
struct ReaderCase {
    std::string_view input;
    std::string_view expected;
};

// The end of the message for an unknown command, from the comma after its name. The list follows a
// fixed order, so a new command has to be added here in its place.
constexpr std::string_view kUnknownOp =
    ", expected one of `focus`, `zoom`, `resize`, `close`, `swap`, `float`, `dock`, `hide`, "
    "`label`, `create_session`, `destroy_session`";

// Reading judges structure and types, not meaning: an empty id, a ratio of 7 and a path step of 5
// all pass and are left to the applying side. Number types are strict where u64 is wanted, so 1e0
// is refused as a path step because it is written as floating point.
TEST(CommandReader, ReadsEachCommandOrNamesTheFirstFault) {
    // Built at run time and named, since the table's views need a string that lives as long as the
    // table. The tag differs from a valid one only in its capital letter.
    const std::string unknown_focus = "error: unknown variant `Focus`" + std::string(kUnknownOp);
    const std::string unknown_split = "error: unknown variant `split`" + std::string(kUnknownOp);
    // The tag is settled before other fields are looked at: "session":5 together with the unknown
    // "split" reports the tag, whichever comes first. With a known tag, wrong types are reported
    // in input order, while missing fields follow the command's own order, so a bare swap lacks
    // session first. A null still counts as a first appearance, so a second "window" after it is a
    // duplicate.
    const ReaderCase cases[] = {
        // Every variant, with its fields.
        {R"({"op":"focus","session":"default","block":"t1"})", R"(focus "default" "t1")"},
        {R"({"op":"zoom","session":"s","block":"t1","enabled":true})", R"(zoom "s" "t1" on)"},
        {R"({"op":"zoom","session":"s","block":"t1","enabled":false})", R"(zoom "s" "t1" off)"},
        {R"({"op":"resize","session":"s","window":"w1","path":[0,1],"ratio":0.25})",
         R"(resize "s" "w1" path=[0,1] ratio=0.25)"},
        {R"({"op":"close","session":"s","block":"t1"})", R"(close "s" "t1")"},
        {R"({"op":"swap","session":"s","block":"t1","with":"t2"})", R"(swap "s" "t1" "t2")"},
        {R"({"op":"float","session":"s","block":"t1","frame":[0.1,0.2,0.5,0.25]})",
         R"(float "s" "t1" frame=[0.1,0.2,0.5,0.25])"},
        {R"({"op":"dock","session":"s","block":"t1","target":"t2","axis":"vertical"})",
         R"(dock "s" "t1" "t2" vertical)"},
        {R"({"op":"hide","session":"s","block":"t1"})", R"(hide "s" "t1")"},
        {R"({"op":"label","session":"s","window":"w2","label":"Build"})",
         R"(label "s" window="w2" "Build")"},
        {R"({"op":"create_session","session":"x","label":"X"})",
         R"(create_session "x" "X" remote=-)"},
        {R"({"op":"destroy_session","session":"x"})", R"(destroy_session "x")"},

        // Any member order, "op" last included; other members skipped unseen,
        // keys of other variants too.
        {R"({"block":"t1","session":"default","op":"focus"})", R"(focus "default" "t1")"},
        {R"({"op":"focus","enabled":"yes","frame":[1],"note":{"a":[null]},"session":"s","block":"t1"})",
         R"(focus "s" "t1")"},
        // The tag is matched after escapes are decoded, and exactly.
        {R"({"\u006fp":"hide","session":"s","block":"t1"})", R"(hide "s" "t1")"},
        // Ids and labels are not judged here.
        {R"({"op":"focus","session":"","block":""})", R"(focus "" "")"},

        // Optional fields: absent or null is none.
        {R"({"op":"label","session":"default","label":"Workspace"})",
         R"(label "default" window=- "Workspace")"},
        {R"({"op":"label","session":"default","window":null,"label":"Workspace"})",
         R"(label "default" window=- "Workspace")"},
        {R"({"op":"float","session":"s","block":"t1"})", R"(float "s" "t1" frame=-)"},
        {R"({"op":"float","session":"s","block":"t1","frame":null})", R"(float "s" "t1" frame=-)"},
        {R"({"op":"float","session":"s","block":"t1","frame":[0,0,1,1]})",
         R"(float "s" "t1" frame=[0.0,0.0,1.0,1.0])"},
        {R"({"op":"create_session","session":"x","label":"X","remote":null})",
         R"(create_session "x" "X" remote=-)"},
        {R"({"op":"create_session","session":"x","label":"X","remote":{"port":2222,"id":"h1","label":"Box","hostname":"box.lan","user":"ann"}})",
         R"(create_session "x" "X" remote={"hostname":"box.lan","id":"h1","label":"Box","port":2222,"user":"ann"})"},

        // Values judged only when applied: the empty path and any ratio.
        {R"({"op":"resize","session":"s","window":"w1","path":[],"ratio":1})",
         R"(resize "s" "w1" path=[] ratio=1.0)"},
        {R"({"op":"resize","session":"s","window":"w1","path":[5,18446744073709551615],"ratio":7})",
         R"(resize "s" "w1" path=[5,18446744073709551615] ratio=7.0)"},

        // Not an object.
        {R"("focus")",
         R"(error: invalid type: string "focus", expected internally tagged enum Command)"},
        {"null", "error: invalid type: null, expected internally tagged enum Command"},
        {R"(["focus","s","t1"])",
         "error: invalid type: sequence, expected internally tagged enum Command"},

        // The tag.
        {R"({"type":"focus","session":"s","block":"t1"})", "error: missing field `op`"},
        {R"({"Op":"focus","session":"s","block":"t1"})", "error: missing field `op`"},
        {"{}", "error: missing field `op`"},
        {R"({"op":"Focus","session":"s","block":"t1"})", unknown_focus},
        {R"({"op":"split","session":5})", unknown_split},
        {R"({"session":5,"op":"split"})", unknown_split},
        {R"({"op":5,"session":"s","block":"t1"})",
         "error: invalid type: integer `5`, expected variant identifier"},
        {R"({"op":null,"session":"s","block":"t1"})",
         "error: invalid type: null, expected variant identifier"},
        {R"({"op":"focus","op":"focus","session":"s","block":"t1"})",
         "error: duplicate field `op`"},
        // The first fault met wins: the second tag, or the first one's name.
        {R"({"session":1,"op":"focus","op":"split"})", "error: duplicate field `op`"},
        {R"({"op":"split","op":"focus"})", unknown_split},

        // Missing, repeated and mistyped fields.
        {R"({"op":"close","block":"t1"})", "error: missing field `session`"},
        {R"({"op":"swap"})", "error: missing field `session`"},
        {R"({"op":"swap","session":"s","with":"t2"})", "error: missing field `block`"},
        {R"({"op":"zoom","session":"s","block":"t1"})", "error: missing field `enabled`"},
        {R"({"op":"label","session":"s","window":"w1"})", "error: missing field `label`"},
        {R"({"op":"close","session":"default","session":"default","block":"t1"})",
         "error: duplicate field `session`"},
        {R"({"op":"label","session":"s","window":null,"window":"w2","label":"x"})",
         "error: duplicate field `window`"},
        {R"({"op":"focus","session":5,"block":"t1"})",
         "error: invalid type: integer `5`, expected a string"},
        {R"({"op":"label","session":"s","window":5,"label":"x"})",
         "error: invalid type: integer `5`, expected a string"},
        {R"({"op":"zoom","session":"s","block":"t1","enabled":1})",
         "error: invalid type: integer `1`, expected a boolean"},
        {R"({"op":"zoom","session":"s","block":"t1","enabled":"true"})",
         R"(error: invalid type: string "true", expected a boolean)"},
        {R"({"op":"resize","session":"s","window":"w1","path":[0],"ratio":"0.5"})",
         R"(error: invalid type: string "0.5", expected f64)"},
        {R"({"op":"resize","session":"s","window":"w1","path":0,"ratio":0.5})",
         "error: invalid type: integer `0`, expected a sequence"},
        {R"({"op":"resize","session":"s","window":"w1","path":[-1],"ratio":0.5})",
         "error: invalid value: integer `-1`, expected u64"},
        {R"({"op":"resize","session":"s","window":"w1","path":[0.5],"ratio":0.5})",
         "error: invalid type: floating point `0.5`, expected u64"},
        {R"({"op":"resize","session":"s","window":"w1","path":[1e0],"ratio":0.5})",
         "error: invalid type: floating point `1.0`, expected u64"},
        {R"({"op":"float","session":"s","block":"t1","frame":[0.1,0.1,0.5]})",
         "error: invalid length 3, expected an array of length 4"},
        {R"({"op":"float","session":"s","block":"t1","frame":[]})",
         "error: invalid length 0, expected an array of length 4"},
        {R"({"op":"float","session":"s","block":"t1","frame":[0.1,0.1,0.5,0.5,0.5]})",
         "error: invalid length 5, expected 4 elements in sequence"},
        {R"({"op":"float","session":"s","block":"t1","frame":{"x":0}})",
         "error: invalid type: map, expected an array of length 4"},
        {R"({"op":"float","session":"s","block":"t1","frame":[0,0,1,"1"]})",
         R"(error: invalid type: string "1", expected f64)"},
        {R"({"op":"dock","session":"s","block":"t1","target":"t2","axis":"diagonal"})",
         "error: unknown variant `diagonal`, expected `horizontal` or `vertical`"},
        {R"({"op":"dock","session":"s","block":"t1","target":"t2","axis":0})",
         "error: invalid type: integer `0`, expected enum Axis"},
        {R"({"op":"create_session","session":"x","label":"X","remote":{"id":"h1"}})",
         "error: missing field `label`"},
        {R"({"op":"create_session","session":"x","label":"X","remote":"h1"})",
         R"(error: invalid type: string "h1", expected struct RemoteHost)"},
        // The first faulty member in source order ends reading.
        {R"({"op":"swap","with":1,"block":2,"session":"s"})",
         "error: invalid type: integer `1`, expected a string"},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.input);
        // Success and failure are compared in the same way, because both arrive here as text.
        EXPECT_EQ(read(c.input, as_document), c.expected);
    }
}

// The rows mix commands that succeed with ones that fail, as the error texts must agree between
// the forms too.
TEST(CommandReader, AValueFormReadsLikeItsDocument) {
    // The request layer may hand over either form; a value form has no
    // repeated keys and sorted members, which must not change what is read.
    const std::string_view inputs[] = {
        R"({"op":"float","session":"s","block":"t1","frame":[0,0,1,1]})",
        R"({"session":"s","op":"create_session","label":"X","remote":{"id":"h","label":"H","hostname":"h","port":22}})",
        R"({"op":"resize","session":"s","window":"w1","path":[1,0],"ratio":0.75})",
        R"({"with":"t2","session":"s","op":"swap","block":"t1"})",
        R"({"op":"zoom","session":"s","block":"t1","enabled":1})",
        R"({"op":"nope"})",
    };
    // The inputs have no repeated keys and at most one fault each. Sorting could otherwise change
    // which fault is met first, and the two texts would differ for that reason alone.
    for (std::string_view input : inputs) {
        SCOPED_TRACE(input);
        // Neither side is a fixed string, so this shows only that the forms agree; what the right
        // reading is, the table above decides.
        EXPECT_EQ(read(input, as_value_form), read(input, as_document));
    }
}

// The inputs are broken over two lines on purpose, so that a position counted from the start of
// the whole text would not match.
TEST(CommandReader, FaultsReadFromTextNameTheirPlace) {
    // Read through the text reader, each fault points at the member at fault,
    // the frame's length included.
    const ReaderCase cases[] = {
        {R"({"op":"close","session":"a",
"session":"b","block":"t1"})",
         "duplicate field `session` at line 2 column 9"},
        {R"({"op":"float","session":"s","block":"t1",
  "frame":[1,2,3]})",
         "invalid length 3, expected an array of length 4 at line 2 column 17"},
        {R"({"block":"t1",
 "op":"zoom"})",
         "missing field `session` at line 2 column 13"},
    };
    // Columns count from 1 and name the last character read. The repeated "session" is nine
    // characters long and gives column 9. In the frame case two blanks, the key, the colon and
    // [1,2,3] end at the bracket in column 17, where the length is known. A missing field shows
    // only at the closing brace, column 13.
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.input);
        // Takes the text and the reading function together, so parsing and reading happen in one
        // call and the place can be added to the message. The helper used by the other tests gives
        // messages without one.
        auto command = json::read_text(c.input, read_command);
        EXPECT_EQ(command.message(), c.expected);
    }
}

}  // namespace
}  // namespace events
