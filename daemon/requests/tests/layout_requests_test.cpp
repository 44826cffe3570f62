// Layout, status and UI requests performed against a real terminal table.
#include "daemon/requests/layout_requests.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "daemon/requests/ui_requests.h"
#include "daemon/terminals/pty.h"
#include "daemon/tests/pane_cleanup.h"
#include "support/json/writer.h"

namespace server {
namespace {

namespace fs = std::filesystem;

// Calls the request functions directly on a terminal table, with no connection between. Real
// processes run in the panes, so the teardown order matters.
class LayoutRequestsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and
        // not a string literal.
        char pattern[] = "/tmp/orvane-layout-requests-XXXXXX";
        home_ = ::mkdtemp(pattern);
        if (const char* home = std::getenv("HOME")) old_home_ = home;
        ::setenv("HOME", home_.c_str(), 1);
        // Created after HOME points to the temporary folder, so nothing it looks up through HOME
        // reaches the user's own files.
        terminals_ = pty::Terminals::create();
    }
    void TearDown() override {
        // Panes are ended while the table still exists; the folder goes last, after the table has
        // been released.
        testing_panes::end_all(*terminals_);
        terminals_.reset();
        if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
        fs::remove_all(home_);
    }

    // Opens a 100 by 30 tab in session "default" and returns its terminal ID, which the tests also
    // pass as the block ID. The sleep keeps the pane's process alive through a test.
    std::string tab(const std::string& label = "Terminal") {
        Request::Tab request;
        request.id = 1;
        request.session = "default";
        request.cols = 100;
        request.rows = 30;
        request.command = std::vector<std::string>{"sleep", "60"};
        request.label = label;
        const json::Value reply = layout_tab(*terminals_, request);
        EXPECT_EQ(reply.find("type")->as_string(), "spawned") << json::write(reply);
        return reply.find("terminal")->as_string();
    }
    // at() throws when the session is absent, so a tab must have been opened first. Later changes
    // do not show in the returned copy; call this again after a request.
    events::Session workspace() {
        return terminals_->dispatcher().snapshot().sessions.at("default");
    }

    fs::path home_;
    std::optional<std::string> old_home_;
    std::shared_ptr<pty::Terminals> terminals_;
};

// Floating the last docked pane would leave the tab without a docked one, so a replacement takes
// its place: the window's layout becomes that one block and the first pane moves to the floating
// list.
TEST_F(LayoutRequestsTest, FloatingATabsOnlyDockedPaneFirstOpensAShellBesideIt) {
    const std::string only = tab("work");
    const json::Value reply = layout_command(
        *terminals_, Request::Layout{5, {events::Command::Float{"default", only, std::nullopt}}});
    EXPECT_EQ(json::write(reply), R"({"id":5,"type":"ok"})");
    const events::Session s = workspace();
    ASSERT_EQ(s.windows.size(), 1u);
    const events::Window& w = s.windows[0];
    ASSERT_TRUE(w.layout.is_block());
    const std::string replacement = w.layout.as_block()->block_id;
    EXPECT_NE(replacement, only);
    ASSERT_EQ(w.floating.size(), 1u);
    EXPECT_EQ(w.floating[0].block_id, only);
    EXPECT_EQ(terminals_->size(replacement), (posix::WindowSize{100, 30}));

    // With another docked pane in the tab nothing new opens.
    const auto before = workspace().blocks.size();
    Request::Split split;
    split.id = 6;
    split.session = "default";
    split.block = replacement;
    split.cols = split.rows = 10;
    split.command = std::vector<std::string>{"sleep", "60"};
    ASSERT_EQ(layout_split(*terminals_, split).find("type")->as_string(), "spawned");
    EXPECT_EQ(
        json::write(layout_command(
            *terminals_,
            Request::Layout{7, {events::Command::Float{"default", replacement, std::nullopt}}})),
        R"({"id":7,"type":"ok"})");
    // The one extra block is the split's pane. Floating the replacement added none, as the split's
    // pane stayed docked.
    EXPECT_EQ(workspace().blocks.size(), before + 1);

    // A floating pane cannot be split.
    split.block = only;
    // The request is reused with only its block changed, so the error still carries ID 6.
    EXPECT_EQ(json::write(layout_split(*terminals_, split)),
              R"({"id":6,"message":"only a docked pane can be split","type":"error"})");
}

TEST_F(LayoutRequestsTest, RequestsRefuseBadInputWithTheirTexts) {
    const std::string pane = tab();
    EXPECT_EQ(workspace().windows[0].label, "Terminal");

    // cols is never set while rows is a valid 24, so the refusal comes from cols alone.
    Request::Tab zero;
    zero.id = 2;
    zero.session = "default";
    zero.rows = 24;
    EXPECT_EQ(json::write(layout_tab(*terminals_, zero)),
              R"({"id":2,"message":"terminal dimensions must be positive","type":"error"})");

    struct Case {
        json::Value reply;
        std::string message;
    };
    // The replies are computed while the array is built, before the loop checks them. The first
    // case has both a relative path and an unknown session and gets the path text, so the path is
    // checked first. An agent session ID fails with 129 letters or with a dot, while "abc-1" below
    // is accepted.
    const Case cases[] = {
        {layout_preview(*terminals_, {3, "nowhere", pane, "relative/file"}),
         "path must be absolute"},
        {layout_preview(*terminals_, {3, "nowhere", pane, "/tmp/x"}), "unknown session"},
        {layout_preview(*terminals_, {3, "default", "t999", "/tmp/x"}), "unknown block"},
        {status_report(*terminals_, {3, "nowhere", pane, ""}), "unknown session"},
        {status_report(*terminals_, {3, "default", pane, "not a report"}),
         "not a valid OSC 7501 report"},
        {layout_resume(*terminals_, {3, pane, "vim", "abc"}), "cannot resume \"vim\" sessions"},
        {layout_resume(*terminals_, {3, pane, "codex", std::string(129, 'a')}),
         "invalid agent session id"},
        {layout_resume(*terminals_, {3, pane, "codex", "a.b"}), "invalid agent session id"},
        {layout_resume(*terminals_, {3, "t999", "codex", "abc"}), "unknown block"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reply.find("type")->as_string(), "error") << json::write(c.reply);
        EXPECT_EQ(c.reply.find("message")->as_string(), c.message);
    }

    EXPECT_EQ(json::write(layout_preview(*terminals_, {4, "default", pane, "/tmp/x"})),
              R"({"id":4,"type":"ok"})");
    EXPECT_EQ(json::write(layout_resume(*terminals_, {4, pane, "codex", "abc-1"})),
              R"({"id":4,"type":"ok"})");
    EXPECT_EQ(workspace().blocks.at(pane).resume, (events::Resume{"codex", "abc-1"}));
}

TEST_F(LayoutRequestsTest, AppearanceIsSharedAndQueriedWithoutAValue) {
    EXPECT_EQ(json::write(ui_appearance(*terminals_, {1, std::nullopt})),
              R"({"appearance":null,"id":1,"type":"ui.appearance"})");
    auto rx = terminals_->subscribe();
    EXPECT_EQ(json::write(ui_appearance(*terminals_, {2, json::Value("dark")})),
              R"({"appearance":"dark","id":2,"type":"ui.appearance"})");
    // try_receive does not wait, so the event must already be queued when ui_appearance returns.
    // Unlike the reply, it carries no request ID.
    EXPECT_EQ(rx.try_receive().item->text(), R"({"appearance":"dark","type":"appearance"})");
    EXPECT_EQ(json::write(ui_appearance(*terminals_, {3, std::nullopt})),
              R"({"appearance":"dark","id":3,"type":"ui.appearance"})");
}

TEST(UiActionRequests, RegisterListAndResults) {
    actions::Apps apps;
    auto [queue, received] = support::make_bounded_queue<json::Value>(8);
    json::Array named{json::Value(json::Object{{"name", json::Value("go")}})};
    EXPECT_EQ(json::write(ui_actions_register(apps, queue, {1, "App", named})),
              R"({"client":"c1","id":1,"type":"ui.actions.registered"})");
    // The action is the number 1, which has no name. The list that follows shows only c1, so the
    // refused registration left no entry.
    EXPECT_EQ(
        json::write(ui_actions_register(apps, queue, {2, "App", {json::Value(1)}})),
        R"({"id":2,"message":"actions must be at most 64, each with a name","type":"error"})");
    EXPECT_EQ(
        json::write(ui_actions_list(apps, {3})),
        R"({"clients":[{"actions":[{"name":"go"}],"client":"c1","enabled":true,"label":"App"}],)"
        R"("id":3,"type":"ui.actions.list"})");
    EXPECT_EQ(json::write(*ui_action_result(apps, queue, {4, 5, true, ""})),
              R"({"id":4,"message":"unknown call","type":"error"})");
    // The same unknown call, but without a request ID there is nothing to reply to, so even the
    // error is left out.
    EXPECT_FALSE(ui_action_result(apps, queue, {std::nullopt, 5, true, ""}));
}

}  // namespace
}  // namespace server
