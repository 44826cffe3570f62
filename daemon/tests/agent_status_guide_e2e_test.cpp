// The examples of the agent status guide (docs/agents.md), taken from the
// guide itself and run in panes of a real daemon: each gives the records the
// guide says it gives, so the guide cannot drift from the daemon.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/tests/daemon_harness.h"
#include "support/base64.h"
#include "support/json/json.h"
#include "support/json/writer.h"

namespace {

using harness::Client;

// The shell code under `<!-- example: name -->` in the guide.
std::string example(std::string_view name) {
    std::ifstream in(ORVANE_DOCS_DIR "/agents.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string guide = text.str();
    const std::string marker = "<!-- example: " + std::string(name) + " -->\n```sh\n";
    const std::size_t start = guide.find(marker);
    if (start == std::string::npos) {
        ADD_FAILURE() << "the guide has no example " << name;
        return {};
    }
    const std::size_t code = start + marker.size();
    return guide.substr(code, guide.find("```\n", code) - code);
}

json::Value parsed(const std::string& text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? value.value() : json::Value();
}

std::string string_array(const std::vector<std::string>& items) {
    json::Array array;
    for (const std::string& item : items) array.emplace_back(item);
    return json::write(json::Value(std::move(array)));
}

// The shell's own Python is found first: a pane's PATH may name a user's
// interpreter manager, which the test's temporary home lacks.
const std::string kPath = "PATH=/usr/bin:/bin:$PATH\n";

class AgentStatusGuideEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app_.hello(2).ok());
        ASSERT_TRUE(app_.send(parsed(R"({"type":"events.subscribe_all","id":2,"subscription":"app"})")).ok());
        ASSERT_TRUE(app_.receive_type("events.subscribed").ok());
    }

    std::string spawn(const std::vector<std::string>& command) {
        EXPECT_TRUE(app_.send(parsed(R"({"type":"spawn","id":3,"cols":80,"rows":24,"command":)" +
                                     string_array(command) + "}"))
                        .ok());
        auto spawned = app_.receive_type("spawned");
        EXPECT_TRUE(spawned.ok()) << spawned.message();
        return spawned.ok() ? spawned->find("terminal")->as_string() : std::string();
    }

    void type(const std::string& terminal, std::string_view text) {
        ASSERT_TRUE(app_.send(parsed(R"({"type":"input","terminal":")" + terminal + R"(","data":")" +
                                     base64::encode(text) + "\"}"))
                        .ok());
    }

    // The pane's next status events, each written compactly: the record's id
    // and record for a change, the ids and reason for a removal.
    std::vector<std::string> status_events(const std::string& terminal, std::size_t count) {
        std::vector<std::string> out;
        while (out.size() < count) {
            auto frame = app_.receive_type("events.event");
            if (!frame.ok()) {
                ADD_FAILURE() << frame.message() << " after " << out.size() << " status events";
                break;
            }
            const json::Value& event = *frame->find("event");
            const json::Value* block = event.find("block_id");
            const json::Value* name = event.find("name");
            if (!block || !name || block->as_string() != terminal) continue;
            const json::Value& payload = *event.find("payload");
            if (name->as_string() == "program_status_changed")
                out.push_back("changed " + payload.find("id")->as_string() + " " +
                              json::write(*payload.find("record")));
            else if (name->as_string() == "program_status_removed")
                out.push_back("removed " + json::write(*payload.find("ids")) + " " +
                              payload.find("reason")->as_string());
        }
        return out;
    }

    harness::Daemon daemon_;
    Client app_ = daemon_.connect();
};

TEST_F(AgentStatusGuideEndToEnd, EveryStateOfTheHandTriedExampleAndItsClear) {
    const std::string pane =
        spawn({"bash", "--norc", "--noprofile", "-c", example("by-hand") + example("clear") + "exec sleep 600"});
    EXPECT_EQ(status_events(pane, 8),
              (std::vector<std::string>{
                  R"(changed  {"app":"myagent","progress":40,"state":"working","title":"Refactoring the parser"})",
                  R"(changed  {"app":"myagent","kind":"permission","msg":"Run make test?","state":"blocked"})",
                  R"(changed  {"app":"myagent","kind":"question","msg":"Which branch?","state":"blocked"})",
                  R"(changed  {"app":"myagent","msg":"The build failed","state":"error"})",
                  R"(changed  {"app":"myagent","msg":"All tests pass","state":"done"})",
                  R"(changed agent/review {"app":"myagent","state":"working","title":"Reviewer"})",
                  R"(changed  {"app":"myagent","state":"idle"})",
                  R"(removed ["","agent/review"] clear)",
              }));
}

TEST_F(AgentStatusGuideEndToEnd, TheSocketExampleReportsForItsOwnPane) {
    const std::string pane = spawn({"bash", "--norc", "--noprofile", "-c", kPath + example("socket") + "exec sleep 600"});
    EXPECT_EQ(status_events(pane, 1), std::vector<std::string>{R"(changed  {"app":"myagent","state":"working"})"});
}

// With the guide's hook, the prompt after a command that reported "working"
// ends the record, as after an agent stopped with Ctrl+C.
TEST_F(AgentStatusGuideEndToEnd, ThePromptHooksEndWhatWasWorking) {
    struct Shell {
        const char* name;
        std::vector<std::string> command;
    };
    const Shell shells[] = {
        {"bash-prompt-mark", {"bash", "--norc", "--noprofile", "-i"}},
        {"zsh-prompt-mark", {"zsh", "-f", "-i"}},
    };
    for (const Shell& shell : shells) {
        SCOPED_TRACE(shell.name);
        const std::string pane = spawn(shell.command);
        type(pane, example(shell.name));
        type(pane, "printf '\\033]7501;state=working\\007'\n");
        EXPECT_EQ(status_events(pane, 2), (std::vector<std::string>{R"(changed  {"state":"working"})",
                                                                    R"(removed [""] shell_prompt)"}));
    }
}

}  // namespace
