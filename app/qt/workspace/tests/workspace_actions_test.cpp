// Agents driving the store: what it registers with the daemon, the refusal
// while the person does not allow it, what each action changes and the words
// it answers with, and that the answer goes out only after the daemon has
// answered a ping sent after the action's requests.
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "app/core/tests/config_files.h"
#include "app/qt/tests/workspace_fixture.h"

namespace app {
namespace {

using namespace workspace_fixture;

// Puts the configuration folder inside a temporary one owned by the fixture, so font and theme
// writes stay out of the real home and a new fixture starts without a config file.
struct ActionServices : FakeServices {
    config_test::TempFolder home;
    std::optional<std::filesystem::path> configFolder() override { return home.path() / "cfg"; }
};

// The store is built from references to the members above it, so it is declared after them:
// members are destroyed in reverse order and the store goes first.
struct ActionFixture {
    FakeDaemonLink daemon;
    ActionServices services;
    DaemonClientCore::Hooks hooks;
    TerminalStore terminals{daemon,
                            [](const std::string&) { return std::make_shared<RecordingPane>(); }};
    std::unique_ptr<Workspace> store;

    explicit ActionFixture(bool allowed = true) {
        // Set before the store is constructed, so whatever it reads while starting up already sees
        // this permission.
        services.bools[UserDefaults::kAllowAgentControl] = allowed;
        store = std::make_unique<Workspace>(
            daemon, hooks, [] {}, terminals, services, services.home.path().string());
        store->apply(layoutSnapshot(1));
        // Drops the requests caused by construction and the first snapshot; otherwise call() would
        // count them as made by the first action.
        daemon.requests.clear();
    }

    // Relays one call and returns the answer sent back, after the ping; the
    // requests the action made are left in `made`.
    Msg call(const std::string& action, JSONValue::Object args = {}, std::int64_t number = 7) {
        Msg m;
        m.type = "ui.action";
        m.call = number;
        m.action = action;
        m.args = std::move(args);
        hooks.onAction(m);
        made.clear();
        // Moves all but the last request into `made`, since the ping must come after the action's
        // own requests. For pane.focus on t3 the queue is focus, ping: focus is moved and ping
        // stays.
        while (daemon.requests.size() > 1) {
            made.push_back(daemon.requests.front().body);
            daemon.requests.pop_front();
        }
        EXPECT_EQ(daemon.requests.size(), 1u);
        // EXPECT does not stop the test, so this return keeps front() off an empty queue; the
        // caller then gets a Msg without ok or message.
        if (daemon.requests.empty()) return Msg{};
        EXPECT_EQ(daemon.requests.front().body, (JSONValue::Object{{"type", "ping"}}));
        EXPECT_TRUE(daemon.sent.empty()) << "answered before the ping came back";
        Msg pong;
        pong.type = "pong";
        // The ping is the one request left, so this pong can belong to nothing else, and the
        // answer must appear in `sent` during this statement.
        daemon.answer(pong);
        EXPECT_EQ(daemon.sent.size(), 1u);
        if (daemon.sent.empty()) return Msg{};
        Msg result = daemon.sent.back();
        // Emptied so that the next call() can again check that nothing was sent before its pong.
        daemon.sent.clear();
        return result;
    }
    // Folds success and text into one string for the tables below. An answer without ok reads as
    // failed, and one without a message as empty text.
    std::string outcome(const std::string& action, JSONValue::Object args = {}) {
        const Msg r = call(action, std::move(args));
        return std::string(r.ok.value_or(false) ? "ok: " : "failed: ") + r.message.value_or("");
    }
    // Holds the requests of the latest call() alone, without the ping; a test must compare it
    // before calling again.
    std::vector<JSONValue::Object> made;
};

TEST(WorkspaceActions, RegistersTheCatalogOnlyWhileAgentsAreAllowed) {
    for (const bool allowed : {false, true}) {
        ActionFixture f(allowed);
        // Goes through the hook the daemon link would use, not store->apply, because registration
        // is expected as a reaction to an arriving snapshot.
        f.hooks.onSnapshot(layoutSnapshot(2));
        const auto registration = std::find_if(
            f.daemon.requests.begin(), f.daemon.requests.end(),
            [](const auto& r) { return r.body.at("type") == JSONValue("ui.actions.register"); });
        ASSERT_NE(registration, f.daemon.requests.end());
        EXPECT_EQ(registration->body.at("label"),
                  JSONValue("Orvane (pid " + std::to_string(::getpid()) + ")"));
        // While agents are refused a registration is still sent, with an empty list, so the daemon
        // is told that there are no actions.
        EXPECT_EQ(registration->body.at("actions"),
                  JSONValue(allowed ? ClientAction::catalog() : JSONValue::Array{}));
    }
    // The switch is read at each registration, not cached.
    ActionFixture f(false);
    f.services.bools[UserDefaults::kAllowAgentControl] = true;
    f.store->registerActions();
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    // The nine are workspace.select, tab.select, pane.focus, pane.zoom, preview.open,
    // sidebar.toggle and the three font actions. Adding one to the catalog means raising this
    // number.
    EXPECT_EQ(f.daemon.requests.front().body.at("actions").array()->size(), 9u);
}

TEST(WorkspaceActions, RefusedWhileAgentControlIsOffAndSilentWithoutACallNumber) {
    ActionFixture f(false);
    // A real and an unknown name get the same refusal, so permission is checked before the name is
    // looked up.
    for (const char* action : {"pane.focus", "no.such.action"}) {
        const Msg r = f.call(action, {{"pane", "t3"}});
        EXPECT_EQ(r.type, "ui.action.result");
        EXPECT_EQ(r.call, 7);
        EXPECT_EQ(r.ok, false);
        EXPECT_EQ(r.message, std::string(Workspace::kAgentControlOff));
        // Pins the length of the refusal text in bytes; rewording the constant means changing this
        // number too.
        EXPECT_EQ(r.message->size(), 91u);
        EXPECT_EQ(r.id, std::nullopt);
        EXPECT_TRUE(f.made.empty());  // nothing was done
    }
    Msg noCall;
    noCall.type = "ui.action";
    noCall.action = "sidebar.toggle";
    // Control is allowed here, so the silence below can come from nothing but the absent call
    // number.
    f.services.bools[UserDefaults::kAllowAgentControl] = true;
    f.hooks.onAction(noCall);
    EXPECT_TRUE(f.daemon.requests.empty());
    EXPECT_TRUE(f.daemon.sent.empty());
    EXPECT_FALSE(f.store->sidebarHidden());
}

TEST(WorkspaceActions, WorkspacesByIdLabelOrPosition) {
    ActionFixture f;
    struct Case {
        const char* query;
        const char* answer;
        const char* current;
    };
    // The rows share one store and run in order, each starting from the workspace the row before
    // left. Ids and labels are matched, labels regardless of case, and positions count from 1, so
    // 0 and 3 both miss with two workspaces.
    const Case cases[] = {
        {"OTHER", "ok: Showing workspace Other", "o"},
        {"default", "ok: Showing workspace Main", "default"},
        {"2", "ok: Showing workspace Other", "o"},
        {"+1", "ok: Showing workspace Main", "default"},
        {"3", "failed: no workspace 3", "default"},
        {"0", "failed: no workspace 0", "default"},
        {"nowhere", "failed: no workspace nowhere", "default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.outcome("workspace.select", {{"workspace", c.query}}), c.answer) << c.query;
        // Checked after failures too: a query that matches nothing must leave the current
        // workspace as it was.
        EXPECT_EQ(f.store->sessionID(), c.current) << c.query;
    }

    // A label or id that reads as a position wins over the position; two
    // labels equal but for case need an id.
    f.store->apply(snapshot(
        "i1", 3,
        {session("a", "Work", {"x"}), session("b", "work", {"y"}), session("c", "2", {"z"})}));
    // Position 2 would be b, but c is labelled 2 and wins.
    EXPECT_EQ(f.outcome("workspace.select", {{"workspace", "2"}}), "ok: Showing workspace 2");
    EXPECT_EQ(f.store->sessionID(), "c");
    EXPECT_EQ(f.outcome("workspace.select", {{"workspace", "WORK"}}),
              "failed: 2 workspaces are called WORK; use an id");
    EXPECT_EQ(f.outcome("workspace.select", {{"workspace", "b"}}), "ok: Showing workspace work");
}

TEST(WorkspaceActions, TabsPanesZoomPreviewAndSidebar) {
    ActionFixture f;
    const auto focus = [](const char* block) {
        return cmd({{"op", "focus"}, {"session", "default"}, {"block", block}});
    };
    // Takes a real bool: the row that passes the string "false" must still produce a JSON false in
    // the request, while the number 1 is refused.
    const auto zoom = [](const char* block, bool on) {
        return cmd({{"op", "zoom"}, {"session", "default"}, {"block", block}, {"enabled", on}});
    };
    struct Case {
        const char* action;
        JSONValue::Object args;
        const char* answer;
        std::vector<JSONValue::Object> requests;
    };
    // The fake daemon sends no new layout between rows, so the earlier focus on t3 remains a mere
    // request and the zoom without arguments still targets t1.
    const Case cases[] = {
        {"tab.select", {{"tab", "2"}}, "ok: Selected tab 2, Two", {focus("t4")}},
        {"tab.select", {{"tab", "w1"}}, "ok: Selected tab 1, One", {focus("t1")}},
        // Labels never name a tab.
        {"tab.select", {{"tab", "Two"}}, "failed: no tab Two in workspace Main; it has 2", {}},
        {"tab.select", {{"tab", "3"}}, "failed: no tab 3 in workspace Main; it has 2", {}},
        {"pane.focus", {{"pane", "t3"}}, "ok: Focused t3", {focus("t3")}},
        {"pane.focus", {{"pane", "t99"}}, "failed: no pane t99", {}},
        // Without arguments: the focused pane of the selected tab, toggled.
        {"pane.zoom", {}, "ok: Zoomed t1", {zoom("t1", true)}},
        {"pane.zoom",
         {{"pane", "t4"}, {"enabled", "false"}},
         "ok: Unzoomed t4",
         {zoom("t4", false)}},
        // A floating pane is in no tab's layout: zoomed by default.
        {"pane.zoom", {{"pane", "t7"}}, "ok: Zoomed t7", {zoom("t7", true)}},
        {"pane.zoom", {{"pane", "t99"}}, "failed: no pane t99", {}},
        {"pane.zoom", {{"enabled", 1}}, "failed: enabled must be true or false", {}},
        {"preview.open", {{"path", "/notes/a.md"}}, "ok: Previewing /notes/a.md", {}},
        {"preview.open",
         {{"path", "/notes/missing.md"}, {"pane", "t2"}},
         "failed: cannot preview /notes/missing.md: not a readable file",
         {}},
        {"preview.open", {{"path", "/notes/a.md"}, {"pane", "t99"}}, "failed: no pane t99", {}},
        {"preview.open", {{"path", "notes/a.md"}}, "failed: path must be absolute", {}},
        {"Pane.Focus", {{"pane", "t3"}}, "failed: unknown action Pane.Focus", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.outcome(c.action, c.args), c.answer) << c.action;
        // Compares the whole list in order, so a failed action must have sent nothing and a
        // preview must need no daemon request.
        EXPECT_EQ(f.made, c.requests) << c.action << " " << c.answer;
    }
    ASSERT_TRUE(f.store->preview());
    // The successful preview named no pane and so took the focused one, t1; the failed previews
    // after it left it in place.
    EXPECT_EQ(f.store->preview()->pane, "t1");

    // A zoomed tab's focused pane toggles back out.
    f.store->apply(layoutSnapshot(5, "t2", true));
    EXPECT_EQ(f.outcome("pane.zoom"), "ok: Unzoomed t2");
    EXPECT_EQ(f.made, std::vector<JSONValue::Object>{zoom("t2", false)});

    EXPECT_EQ(f.outcome("sidebar.toggle"), "ok: Sidebar hidden");
    EXPECT_TRUE(f.store->sidebarHidden());
    EXPECT_EQ(f.outcome("sidebar.toggle"), "ok: Sidebar shown");
    EXPECT_FALSE(f.store->sidebarHidden());
}

TEST(WorkspaceActions, FontSizesAreWrittenToTheConfigurationFile) {
    ActionFixture f;
    const auto fileText = [&] {
        std::ifstream in(f.services.home.path() / "cfg/config.orvane", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Returns the first font-size line without its newline, or an empty string. The newline put in
    // front lets a match start on the first line: for "font-size = 14\n" the match is at 0, the
    // next newline at 15, giving 14 characters. Without a closing newline substr stops at the end
    // of the text.
    const auto sizeLine = [&] {
        const std::string text = "\n" + fileText();
        const std::size_t at = text.find("\nfont-size = ");
        if (at == std::string::npos) return std::string();
        return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    };
    // No file yet: the default 13 plus one, in a file made from the template.
    EXPECT_EQ(f.outcome("font.bigger"), "ok: Font size 14");
    EXPECT_EQ(sizeLine(), "font-size = 14");
    EXPECT_EQ(f.outcome("font.bigger"), "ok: Font size 15");
    EXPECT_EQ(f.outcome("font.smaller"), "ok: Font size 14");
    EXPECT_EQ(f.outcome("font.reset"), "ok: Font size 13");
    // Reset writes the default out as a value; the line stays in the file.
    EXPECT_EQ(sizeLine(), "font-size = 13");

    f.services.home.write("cfg/config.orvane", "font-size = 72\n");
    f.store->writeConfig("theme", "x");  // reloads the file
    // 72 is the upper limit: 73 is cut back to it, and the action still reports success.
    EXPECT_EQ(f.outcome("font.bigger"), "ok: Font size 72");
    f.services.home.write("cfg/config.orvane", "font-size = 6.5\n");
    f.store->writeConfig("theme", "x");
    // 6.5 less one is 5.5, raised to the lower limit of 6. The next step starts from that 6, not
    // from 5.5, and gives 7.
    EXPECT_EQ(f.outcome("font.smaller"), "ok: Font size 6");
    EXPECT_EQ(f.outcome("font.bigger"), "ok: Font size 7");
    f.services.home.write("cfg/config.orvane", "font-size = 12.5\n");
    f.store->writeConfig("theme", "x");
    // The step is added without rounding, so the half survives: 12.5 becomes 13.5.
    EXPECT_EQ(f.outcome("font.bigger"), "ok: Font size 13.5");
    EXPECT_EQ(sizeLine(), "font-size = 13.5");
    EXPECT_EQ(f.outcome("font.reset"), "ok: Font size 13");

    // A file that cannot be written is no success.
    std::filesystem::remove_all(f.services.home.path() / "cfg");
    // A plain file at the folder's path makes the write fail even for a user whom permission bits
    // would not stop.
    f.services.home.write("cfg", "a file where the folder should be");
    // Uses call() because the message is expected to contain a path, and the temporary folder's
    // name is not known beforehand.
    const Msg r = f.call("font.bigger");
    EXPECT_EQ(r.ok, false);
    EXPECT_NE(r.message->find("cfg"), std::string::npos) << *r.message;
}

}  // namespace
}  // namespace app
