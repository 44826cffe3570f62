// The agent actions' catalog and the checking of a call's arguments: what an
// accepted call becomes, and the first problem of a refused one in words.
#include <gtest/gtest.h>

#include "app/core/agents/client_action.h"
#include "support/json/writer.h"

namespace app {
namespace {

using CA = ClientAction;

// Folds both outcomes into one string, so a test can state acceptance or the exact refusal in a
// single comparison.
std::string parseError(const std::string& action, const JSONValue::Object& args) {
    Result<ClientAction> r = ClientAction::parse(action, args);
    return r.ok() ? "accepted" : r.message();
}

TEST(ClientAction, AcceptedCallsBecomeTheirActions) {
    struct Case {
        const char* action;
        JSONValue::Object args;
        ClientAction expected;
    };
    // An optional argument left out stays absent, which is different from false: pane.zoom then
    // toggles. Booleans may also come as the words "true" and "false". The font actions share one
    // type, with a step of 1 or -1, or no step for a reset.
    const Case cases[] = {
        {"workspace.select", {{"workspace", "2"}}, CA{CA::SelectWorkspace{"2"}}},
        {"tab.select", {{"tab", "w3"}}, CA{CA::SelectTab{"w3"}}},
        {"pane.focus", {{"pane", "t7"}}, CA{CA::FocusPane{"t7"}}},
        {"pane.zoom", {}, CA{CA::ZoomPane{std::nullopt, std::nullopt}}},
        {"pane.zoom", {{"enabled", "false"}}, CA{CA::ZoomPane{std::nullopt, false}}},
        {"pane.zoom", {{"pane", "t2"}, {"enabled", true}}, CA{CA::ZoomPane{"t2", true}}},
        {"preview.open",
         {{"path", "/tmp/a b.md"}},
         CA{CA::OpenPreview{"/tmp/a b.md", std::nullopt}}},
        {"preview.open", {{"path", "/x"}, {"pane", "t1"}}, CA{CA::OpenPreview{"/x", "t1"}}},
        {"sidebar.toggle", {}, CA{CA::ToggleSidebar{}}},
        {"font.bigger", {}, CA{CA::Font{1.0}}},
        {"font.smaller", {}, CA{CA::Font{-1.0}}},
        {"font.reset", {}, CA{CA::Font{std::nullopt}}},
    };
    for (const Case& c : cases) {
        Result<ClientAction> r = ClientAction::parse(c.action, c.args);
        // Ends the test on a refusal, because the next line reads the value and a refused call has
        // none.
        ASSERT_TRUE(r.ok()) << c.action << ": " << r.message();
        EXPECT_EQ(*r, c.expected) << c.action;
    }
}

TEST(ClientAction, RefusedCallsSayTheFirstProblem) {
    struct Case {
        const char* action;
        JSONValue::Object args;
        const char* error;
    };
    // The checks run in a fixed order: the action's name, then unknown arguments, then the
    // declared arguments one after the other, and last whether the path is absolute. That is why a
    // relative path with a bad pane is reported for the pane. An explicit null is a bad value, not
    // a missing one.
    const Case cases[] = {
        {"nope", {{"x", 1}}, "unknown action nope"},
        // Names are compared exactly.
        {"Font.Bigger", {}, "unknown action Font.Bigger"},
        {"font.bigger", {{"size", 2}}, "font.bigger takes no argument size"},
        // The stranger is reported before the bad value, and the
        // alphabetically first stranger before later ones.
        {"pane.zoom", {{"zzz", true}, {"enabled", 3}}, "pane.zoom takes no argument zzz"},
        {"pane.zoom", {{"zzz", true}, {"aaa", true}}, "pane.zoom takes no argument aaa"},
        {"pane.zoom", {{"enabled", "yes"}}, "enabled must be true or false"},
        {"pane.zoom", {{"enabled", nullptr}}, "enabled must be true or false"},
        {"pane.zoom", {{"enabled", "TRUE"}}, "enabled must be true or false"},
        {"pane.zoom", {{"pane", true}}, "pane must be a non-empty string"},
        // Positions travel as strings.
        {"tab.select", {{"tab", 2}}, "tab must be a non-empty string"},
        {"tab.select", {{"tab", JSONValue::Array{}}}, "tab must be a non-empty string"},
        {"tab.select", {{"tab", JSONValue::Object{}}}, "tab must be a non-empty string"},
        {"workspace.select", {}, "workspace.select needs workspace"},
        // A missing required argument comes before a bad optional one after it.
        {"preview.open", {{"pane", 5}}, "preview.open needs path"},
        {"preview.open", {{"path", ""}}, "path must be a non-empty string"},
        {"preview.open", {{"path", "notes.md"}}, "path must be absolute"},
        {"preview.open", {{"path", "~/notes.md"}}, "path must be absolute"},
        {"preview.open", {{"path", "notes.md"}, {"pane", 1}}, "pane must be a non-empty string"},
    };
    // The action labels a failure; several cases share one, so the expected text tells them apart.
    for (const Case& c : cases)
        EXPECT_EQ(parseError(c.action, c.args), c.error) << c.action;
}

TEST(ClientAction, StringArgumentsAreLimitedTo4096Characters) {
    // Characters are what a person sees: an e with a combining acute accent
    // is one, though it is three bytes.
    std::string ok, over;
    // 4096 characters at three bytes each make 12288 bytes, so a limit counted in bytes would
    // refuse this string.
    for (int i = 0; i < 4096; ++i)
        ok += "e\xCC\x81";
    // One more character takes it to 4097, just past the limit.
    over = ok + "x";
    EXPECT_EQ(parseError("pane.focus", {{"pane", ok}}), "accepted");
    // A string that is too long gets the same words as an empty one or one of the wrong type.
    EXPECT_EQ(parseError("pane.focus", {{"pane", over}}), "pane must be a non-empty string");
    // The same limit with one byte to a character: 4096 passes and 4097 does not.
    EXPECT_EQ(parseError("pane.focus", {{"pane", std::string(4096, 'x')}}), "accepted");
    EXPECT_EQ(parseError("pane.focus", {{"pane", std::string(4097, 'x')}}),
              "pane must be a non-empty string");
}

TEST(ClientAction, CatalogListsTheNineActionsWithTheirArguments) {
    // A reference to the catalog itself, not a copy.
    const JSONValue::Array& catalog = ClientAction::catalog();
    std::vector<std::string> names;
    for (const JSONValue& entry : catalog)
        names.push_back(*entry.object()->at("name").string());
    // The order matters too, since the checks below pick entries by position.
    EXPECT_EQ(names, (std::vector<std::string>{"workspace.select", "tab.select", "pane.focus",
                                               "pane.zoom", "preview.open", "sidebar.toggle",
                                               "font.bigger", "font.smaller", "font.reset"}));
    // Position 3 is pane.zoom, whose two optional arguments show how leaving one out is described.
    auto json = JSONValue(catalog[3]).toJson();
    // Must come before the value is read below, as the conversion can fail.
    ASSERT_TRUE(json.ok());
    // Compared as text, so the order of keys counts: they appear alphabetically at each level,
    // with no spaces between them.
    EXPECT_EQ(
        json::write(*json),
        R"({"args":[{"description":"Pane id; the focused pane if left out","name":"pane","required":false,)"
        R"("type":"string"},{"description":"true zooms, false unzooms; toggles if left out","name":"enabled",)"
        R"("required":false,"type":"boolean"}],"name":"pane.zoom","title":"Zoom a pane, or unzoom it"})");
    // sidebar.toggle takes nothing, yet its entry still has an "args" list, an empty one, so a
    // reader need not handle a missing key.
    EXPECT_EQ(*catalog[5].object()->at("args").array(), JSONValue::Array{});
    EXPECT_EQ(*catalog[0].object()->at("title").string(), "Show a workspace");
}

}  // namespace
}  // namespace app
