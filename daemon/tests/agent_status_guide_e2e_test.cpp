// The examples of the agent status guide (docs/agents.md), taken from the
// guide itself and run in panes of a real daemon: each gives the records the
// guide says it gives, so the guide cannot drift from the daemon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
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

// The file path of a `file://host/path` URL with its host, "<host> <path>",
// the path percent-decoded; the URL itself when it is not one.
std::string host_and_path(const std::string& url) {
    constexpr std::string_view kFile = "file://";
    if (url.rfind(kFile, 0) != 0) return url;
    const std::size_t slash = url.find('/', kFile.size());
    if (slash == std::string::npos) return url;
    std::string path;
    for (std::size_t i = slash; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
            path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += url[i];
        }
    }
    return url.substr(kFile.size(), slash - kFile.size()) + " " + path;
}

std::string host_name() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// Typed into a shell, a word that names `text` byte for byte in bash and zsh.
std::string ansi_c_quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "$'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out + "'";
}

// Stands in for `sleep` in the examples: marks the pause with a title
// instead of waiting, so a test sees where the pause falls among the records.
const std::string kMarkedSleep = "sleep() { printf '\\033]2;pause %s\\007' \"$*\"; }\n";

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

    // The pane's next status, title and directory events, each written
    // compactly: the record's id and record for a change, the ids and reason
    // for a removal, the title, the reported directory's host and path.
    std::vector<std::string> pane_events(const std::string& terminal, std::size_t count) {
        std::vector<std::string> out;
        while (out.size() < count) {
            const std::optional<std::string> next = next_event(terminal);
            if (!next) {
                ADD_FAILURE() << "no event after " << out.size() << " events";
                break;
            }
            out.push_back(*next);
        }
        return out;
    }

    // The pane's events up to and including `last` (at most 200).
    std::vector<std::string> pane_events_until(const std::string& terminal,
                                               const std::string& last) {
        std::vector<std::string> out;
        while (out.size() < 200) {
            const std::optional<std::string> next = next_event(terminal);
            if (!next) {
                ADD_FAILURE() << "no " << last << " after " << out.size() << " events";
                break;
            }
            out.push_back(*next);
            if (*next == last) break;
        }
        return out;
    }

    std::optional<std::string> next_event(const std::string& terminal) {
        while (true) {
            auto frame = app_.receive_type("events.event");
            if (!frame.ok()) return std::nullopt;
            const json::Value& event = *frame->find("event");
            const json::Value* block = event.find("block_id");
            const json::Value* name = event.find("name");
            if (!block || !name || block->as_string() != terminal) continue;
            const json::Value& payload = *event.find("payload");
            if (name->as_string() == "program_status_changed")
                return "changed " + payload.find("id")->as_string() + " " +
                       json::write(*payload.find("record"));
            if (name->as_string() == "program_status_removed")
                return "removed " + json::write(*payload.find("ids")) + " " +
                       payload.find("reason")->as_string();
            if (name->as_string() == "title_changed")
                return "title " + payload.find("title")->as_string();
            if (name->as_string() == "pwd_changed")
                return "pwd " + host_and_path(payload.find("pwd")->as_string());
        }
    }

    harness::Daemon daemon_;
    Client app_ = daemon_.connect();
};

// Pasted one line at a time into a shell with the guide's prompt hook, each
// working or blocked state stays through its pause and ends at the prompt
// after it; the others stay until the next report.
TEST_F(AgentStatusGuideEndToEnd, EveryStateOfTheHandTriedExampleShowsBeforeTheNextPrompt) {
    const std::string pane = spawn({"bash", "--norc", "--noprofile", "-i"});
    type(pane, example("bash-prompt-mark") + kMarkedSleep + example("by-hand") + example("clear"));
    EXPECT_EQ(
        pane_events(pane, 16),
        (std::vector<std::string>{
            R"(changed  {"app":"myagent","progress":40,"state":"working","title":"Refactoring the parser"})",
            "title pause 5",
            R"(removed [""] shell_prompt)",
            R"(changed  {"app":"myagent","kind":"permission","msg":"Run make test?","state":"blocked"})",
            "title pause 5",
            R"(removed [""] shell_prompt)",
            R"(changed  {"app":"myagent","kind":"question","msg":"Which branch?","state":"blocked"})",
            "title pause 5",
            R"(removed [""] shell_prompt)",
            R"(changed  {"app":"myagent","msg":"The build failed","state":"error"})",
            R"(changed  {"app":"myagent","msg":"All tests pass","state":"done"})",
            R"(changed agent/review {"app":"myagent","state":"working","title":"Reviewer"})",
            "title pause 5",
            R"(removed ["agent/review"] shell_prompt)",
            R"(changed  {"app":"myagent","state":"idle"})",
            R"(removed [""] clear)",
        }));
}

TEST_F(AgentStatusGuideEndToEnd, TheSocketExampleReportsForItsOwnPaneAndShowsBeforeTheNextPrompt) {
    const std::string pane = spawn({"bash", "--norc", "--noprofile", "-i"});
    type(pane, kPath + example("bash-prompt-mark") + kMarkedSleep + example("socket"));
    EXPECT_EQ(pane_events(pane, 3),
              (std::vector<std::string>{R"(changed  {"app":"myagent","state":"working"})",
                                        "title pause 5", R"(removed [""] shell_prompt)"}));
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
        EXPECT_EQ(pane_events(pane, 2), (std::vector<std::string>{R"(changed  {"state":"working"})",
                                                                  R"(removed [""] shell_prompt)"}));
    }
}

// bash runs the hooks before a prompt command of the person's own (they
// prepend themselves): that command still sees the status of the command
// before the prompt, as it would without them.
TEST_F(AgentStatusGuideEndToEnd, TheBashHooksKeepTheStatusForThePromptCommandAfterThem) {
    const std::string pane = spawn({"bash", "--norc", "--noprofile", "-i"});
    type(pane, "PROMPT_COMMAND='printf \"\\033]2;status %s\\007\" $?'\n" +
                   example("bash-prompt-mark") + example("bash-directory") +
                   "false\n(exit 3)\nprintf '\\033]2;end\\007'\n");
    std::vector<std::string> titles;
    for (const std::string& event : pane_events_until(pane, "title end"))
        if (event.rfind("title ", 0) == 0) titles.push_back(event);
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(titles.end() - 3, titles.end()),
              (std::vector<std::string>{"title status 1", "title status 3", "title end"}));
}

// With the guide's directory hook, the shell reports each directory it
// reaches, whatever bytes its name holds: the report names the host and
// the whole path.
TEST_F(AgentStatusGuideEndToEnd, TheDirectoryHooksReportWhereTheShellIs) {
    struct Shell {
        const char* name;
        std::vector<std::string> command;
    };
    const Shell shells[] = {
        {"bash-directory", {"bash", "--norc", "--noprofile", "-i"}},
        {"zsh-directory", {"zsh", "-f", "-i"}},
    };
    // A space, the signs URLs and the report itself give meaning to, a
    // backslash, a control character and a letter outside ASCII.
    const std::string name = "a b%;#?\\x\a\x1b\xc3\xa9";
    const std::filesystem::path home = daemon_.home();
    std::filesystem::create_directory(home / name);
    for (const Shell& shell : shells) {
        SCOPED_TRACE(shell.name);
        const std::string pane = spawn(shell.command);
        type(pane, example(shell.name) + "cd \"$HOME\"/" + ansi_c_quoted(name) + "\n");
        EXPECT_EQ(pane_events(pane, 2),
                  (std::vector<std::string>{"pwd " + host_name() + " " + home.string(),
                                            "pwd " + host_name() + " " + (home / name).string()}));
    }
}

}  // namespace
