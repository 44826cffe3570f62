// Terminal messages performed in process: server::reply on a real terminal
// table, with two or three client ids standing for connections. What a
// connection adds (the attached set, `mine`) is covered end to end.
#include "daemon/terminals/terminal_messages.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "daemon/server/connected.h"
#include "daemon/terminals/pty.h"
#include "support/base64.h"
#include "support/json/json.h"

namespace server {
namespace {

using namespace std::chrono_literals;

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

json::Value parse(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? value.value() : json::Value();
}

std::string text_of(const std::optional<json::Value>& value) {
    return value ? json::write(*value) : std::string("(none)");
}

class TerminalMessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("orvane-terminal-messages-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_);
        home_env_.emplace("HOME", home_.c_str());
        terms_ = pty::Terminals::create();
        rx_.emplace(terms_->subscribe());
    }
    void TearDown() override {
        for (const std::string& id : spawned_)
            (void)terms_->kill(id);
        terms_->wait_threads();
        rx_.reset();
        terms_.reset();
        home_env_.reset();
        std::filesystem::remove_all(home_);
    }

    // Decodes the frame text as a terminal message and performs it.
    std::optional<json::Value> send(const std::string& client, std::string_view frame) {
        auto message = protocol::decode_msg(parse(frame));
        EXPECT_TRUE(message.ok()) << frame << ": " << message.message();
        if (!message) return std::nullopt;
        return reply(message.value(), terms_, client);
    }

    std::string spawn(const std::string& client, const std::string& command) {
        auto reply = send(
            client, R"({"type":"spawn","id":1,"cols":80,"rows":24,"command":)" + command + "}");
        EXPECT_TRUE(reply && reply->find("terminal")) << text_of(reply);
        if (!reply || !reply->find("terminal")) return {};
        spawned_.push_back(reply->find("terminal")->as_string());
        return spawned_.back();
    }

    static std::string input(const std::string& terminal, std::string_view bytes) {
        return R"({"type":"input","terminal":")" + terminal + R"(","data":")" +
               base64::encode(bytes) + "\"}";
    }

    // Broadcast messages already sent; sizing replies are synchronous, so
    // every size message of a step is there when the step returns. Messages
    // of other types stay for `next`: a program's echo may come in between.
    std::vector<json::Value> sent_now(std::string_view type) {
        std::vector<json::Value> found;
        for (;;) {
            auto got = rx_->try_receive();
            if (got.status == support::ReceiveStatus::empty) break;
            if (!got.has_item()) continue;
            json::Value value = parse(got.item->text());
            if (value.find("type")->as_string() == type) {
                found.push_back(std::move(value));
            } else {
                kept_.push_back(std::move(value));
            }
        }
        return found;
    }

    // The next broadcast message, those kept by `sent_now` first.
    std::optional<json::Value> next() {
        if (!kept_.empty()) {
            json::Value value = std::move(kept_.front());
            kept_.pop_front();
            return value;
        }
        auto got = rx_->try_receive();
        if (!got.has_item()) return std::nullopt;
        return parse(got.item->text());
    }

    // Output of `terminal` until `needle` shows up in it, with the final
    // stream offset; gives up after 20 s.
    std::string output_until(const std::string& terminal, std::string_view needle,
                             std::uint64_t* end = nullptr, int times = 1) {
        std::string seen;
        auto found = [&] {
            int count = 0;
            for (auto at = seen.find(needle); at != std::string::npos;
                 at = seen.find(needle, at + needle.size()))
                ++count;
            return count >= times;
        };
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!found() && std::chrono::steady_clock::now() < deadline) {
            auto got = next();
            if (!got) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            const json::Value& value = *got;
            if (value.find("type")->as_string() != "output" ||
                value.find("terminal")->as_string() != terminal)
                continue;
            seen += base64::decode(value.find("data")->as_string()).value();
            if (end) *end = value.find("end")->as_u64();
        }
        EXPECT_TRUE(found()) << "no " << needle << " in " << seen;
        return seen;
    }

    std::optional<json::Value> wait_exited(const std::string& terminal) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto got = next();
            if (!got) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            json::Value value = std::move(*got);
            if (value.find("type")->as_string() == "exited" &&
                value.find("terminal")->as_string() == terminal)
                return value;
        }
        ADD_FAILURE() << terminal << " did not exit";
        return std::nullopt;
    }

    std::filesystem::path home_;
    std::optional<ScopedEnv> home_env_;
    std::shared_ptr<pty::Terminals> terms_;
    std::optional<support::BroadcastReceiver<pty::Message>> rx_;
    std::deque<json::Value> kept_;
    std::vector<std::string> spawned_;
};

TEST_F(TerminalMessagesTest, ShellRunsTypedCommandAndAttachReplaysItsOutput) {
    auto spawned = send("client-1", R"({"type":"spawn","id":4,"cols":100,"rows":30})");
    ASSERT_TRUE(spawned && spawned->find("terminal")) << text_of(spawned);
    const std::string id = spawned->find("terminal")->as_string();
    spawned_.push_back(id);
    EXPECT_EQ(text_of(spawned), R"({"id":4,"terminal":")" + id + R"(","type":"spawned"})");

    // The command then waits on `read`, so the shell prints no prompt after
    // "hi" and the terminal stays quiet while the replay is checked: the
    // replay then holds exactly what was seen, and nothing comes after it.
    EXPECT_FALSE(send("client-1", input(id, "echo h''i; read -r line\n")));
    std::uint64_t end = 0;
    const std::string output = output_until(id, "hi\r\n", &end);
    EXPECT_EQ(end, output.size());

    // Everything so far, then nothing new, then a position past the end.
    auto all = send("client-2", R"({"type":"attach","id":5,"terminal":")" + id + "\"}");
    ASSERT_TRUE(all);
    const std::uint64_t replay_end = all->find("end")->as_u64();
    ASSERT_GE(replay_end, end);
    const std::string replay = base64::decode(all->find("data")->as_string()).value();
    EXPECT_EQ(replay.size(), replay_end);
    EXPECT_EQ(replay.substr(0, output.size()), output);
    EXPECT_FALSE(all->find("gap")->as_bool());
    EXPECT_EQ(all->find("cols")->as_u64(), 100u);
    EXPECT_EQ(all->find("rows")->as_u64(), 30u);
    // Everything was written at the size the terminal opened with.
    EXPECT_EQ(json::write(*all->find("sizes")), R"([{"at":0,"cols":100,"rows":30}])");

    const std::string at_end = std::to_string(replay_end);
    auto none = send("client-2", R"({"type":"attach","id":6,"terminal":")" + id + R"(","since":)" +
                                     at_end + "}");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->find("data")->as_string(), "");
    EXPECT_FALSE(none->find("gap")->as_bool());

    auto past = send("client-2", R"({"type":"attach","id":7,"terminal":")" + id + R"(","since":)" +
                                     std::to_string(replay_end + 1) + "}");
    ASSERT_TRUE(past);
    EXPECT_TRUE(past->find("gap")->as_bool());
    EXPECT_EQ(base64::decode(past->find("data")->as_string()).value(), replay);
    EXPECT_EQ(json::write(*past).substr(0, 8), R"({"cols":)");

    EXPECT_EQ(text_of(send("client-1", R"({"type":"kill","id":8,"terminal":")" + id + "\"}")),
              R"({"id":8,"type":"ok"})");
    EXPECT_TRUE(wait_exited(id));
}

TEST_F(TerminalMessagesTest, RepliesAndErrors) {
    struct Case {
        const char* frame;
        const char* reply;  // nullptr: no reply at all
    };
    const Case cases[] = {
        {R"({"type":"ping","id":7})", R"({"id":7,"type":"pong"})"},
        {R"({"type":"hello","id":2,"protocol":2})",
         R"({"id":2,"message":"already initialized","type":"error"})"},
        {R"({"type":"hello","id":2,"protocol":1})",
         R"({"id":2,"message":"already initialized","type":"error"})"},
        {R"({"type":"hello","id":3,"protocol":3})",
         R"({"id":3,"message":"unsupported protocol","type":"error"})"},
        {R"({"type":"kill","id":4,"terminal":"t99"})",
         R"({"id":4,"message":"unknown terminal","type":"error"})"},
        {R"({"type":"attach","id":5,"terminal":"t99","since":3})",
         R"({"id":5,"message":"unknown terminal","type":"error"})"},
        {R"({"type":"spawn","id":6,"cols":0,"rows":24})",
         R"({"id":6,"message":"terminal dimensions must be positive","type":"error"})"},
        {R"({"type":"spawn","id":7,"cols":80,"rows":24,"command":[]})",
         R"({"id":7,"message":"command must not be empty","type":"error"})"},
        {R"({"type":"spawn","id":8,"cols":80,"rows":24,"command":[""]})",
         R"({"id":8,"message":"command must not be empty","type":"error"})"},
        {R"({"type":"input","id":9,"terminal":"t99","data":"aGk="})", nullptr},
        {R"({"type":"input","terminal":"t99","data":"not base64"})", nullptr},
        {R"({"type":"resize","id":9,"terminal":"t99","cols":80,"rows":24})", nullptr},
        {R"({"type":"claim","terminal":"t99"})", nullptr},
        {R"({"type":"release","terminal":"t99"})", nullptr},
    };
    for (const Case& c : cases) {
        auto reply = send("client-1", c.frame);
        EXPECT_EQ(text_of(reply), c.reply ? c.reply : "(none)") << c.frame;
    }
    // Nothing names a live terminal, so nothing was broadcast.
    EXPECT_TRUE(sent_now("size").empty());
}

TEST_F(TerminalMessagesTest, InputIsWrittenOnlyWhenItsBase64IsPadded) {
    const std::string id = spawn("client-1", R"(["cat"])");
    // "lost\n" without its "=" would decode leniently to the same bytes.
    std::string unpadded = base64::encode("lost\n");
    ASSERT_EQ(unpadded.back(), '=');
    unpadded.pop_back();
    EXPECT_FALSE(send("client-1",
                      R"({"type":"input","terminal":")" + id + R"(","data":")" + unpadded + "\"}"));
    EXPECT_FALSE(send("client-1", input(id, "kept\n")));
    const std::string output = output_until(id, "kept\r\nkept\r\n");
    EXPECT_EQ(output.find("lost"), std::string::npos) << output;
}

// The sizing scenario of two (then three) clients on one terminal; after each
// message, the size messages it caused: "<cols>x<rows> <owner>".
TEST_F(TerminalMessagesTest, OwnershipAndSizingFollowTheWishes) {
    const std::string id = spawn("A", R"(["cat"])");
    const std::string t = R"(","terminal":")" + id + "\"}";
    struct Step {
        const char* client;
        std::string frame;
        std::vector<std::string> sizes;
    };
    const std::vector<Step> steps = {
        {"A", R"({"cols":120,"rows":40,"type":"resize)" + t, {"120x40 A"}},
        // B's wish is recorded, the owner's size stays.
        {"B", R"({"cols":80,"rows":24,"type":"resize)" + t, {"120x40 A"}},
        // Typing with a wish takes the terminal over.
        {"B", R"({"data":"eA==","type":"input)" + t, {"80x24 B"}},
        // Typing by the owner changes nothing.
        {"B", R"({"data":"eA==","type":"input)" + t, {}},
        // A claims without a size: its earlier wish applies.
        {"A", R"({"type":"claim)" + t, {"120x40 A"}},
        {"C", R"({"cols":100,"rows":30,"type":"resize)" + t, {"120x40 A"}},
        // The most recent remaining wish wins: C's, then B's.
        {"A", R"({"type":"release)" + t, {"100x30 C"}},
        {"C", R"({"type":"release)" + t, {"80x24 B"}},
        // No wish left: the size stays and nobody owns the terminal.
        {"B", R"({"type":"release)" + t, {"80x24 null"}},
        // A has no wish any more: typing is only typing.
        {"A", R"({"data":"eA==","type":"input)" + t, {}},
        // A zero side: ownership without a wish; a zero resize does nothing.
        {"A", R"({"cols":0,"rows":30,"type":"claim)" + t, {"80x24 A"}},
        {"B", R"({"cols":0,"rows":30,"type":"resize)" + t, {}},
        {"B", R"({"cols":90,"rows":0,"type":"resize)" + t, {}},
        // A release by a client that does not own it still re-broadcasts.
        {"B", R"({"type":"release)" + t, {"80x24 A"}},
        {"A", R"({"cols":132,"rows":43,"type":"claim)" + t, {"132x43 A"}},
    };
    for (const Step& step : steps) {
        EXPECT_FALSE(send(step.client, step.frame));
        std::vector<std::string> sizes;
        for (const json::Value& m : sent_now("size")) {
            EXPECT_EQ(m.find("terminal")->as_string(), id);
            const json::Value& owner = *m.find("owner");
            sizes.push_back(std::to_string(m.find("cols")->as_u64()) + "x" +
                            std::to_string(m.find("rows")->as_u64()) + " " +
                            (owner.is_null() ? "null" : owner.as_string()));
        }
        EXPECT_EQ(sizes, step.sizes) << step.client << " " << step.frame;
    }
    auto attached = send("C", R"({"type":"attach","id":1,"terminal":")" + id + "\"}");
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->find("cols")->as_u64(), 132u);
    EXPECT_EQ(attached->find("rows")->as_u64(), 43u);
}

// Keystrokes that need no take-over are queued at once, on the caller's
// thread; one that would make its client the owner is left for `reply`.
TEST_F(TerminalMessagesTest, InputAtOnceLeavesTakeOversToReply) {
    const std::string id = spawn("A", R"(["cat"])");
    const std::string t = R"(","terminal":")" + id + "\"}";
    EXPECT_FALSE(send("A", R"({"cols":120,"rows":40,"type":"resize)" + t));
    EXPECT_FALSE(send("B", R"({"cols":80,"rows":24,"type":"resize)" + t));
    (void)sent_now("size");
    auto typed = [&](const std::string& text) {
        auto message = protocol::decode_msg(parse(input(id, text)));
        EXPECT_TRUE(message.ok());
        return std::get<protocol::Msg::Input>(message.value().kind);
    };
    struct Case {
        const char* client;
        const char* text;
        bool at_once;
    };
    const Case cases[] = {
        {"A", "owner\n", true},      // the owner types
        {"C", "nowish\n", true},     // no wish stated: typing is only typing
        {"B", "takeover\n", false},  // a wish and not the owner: left alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(input_at_once(typed(c.text), terms_, c.client), c.at_once) << c.client;
    EXPECT_TRUE(sent_now("size").empty()) << "nothing was resized or broadcast";
    EXPECT_EQ(terms_->size(id)->cols, 120u);
    EXPECT_EQ(terms_->with_owners([&](Owners& owners) { return owners.owner(id); }),
              std::optional<std::string>("A"));
    // Echoed by the terminal and written back by `cat`: each line twice.
    const std::string output = output_until(id, "nowish\r\n", nullptr, 2);
    EXPECT_EQ(output.find("takeover"), std::string::npos) << output;
    EXPECT_LT(output.find("owner"), output.find("nowish")) << output;
}

TEST_F(TerminalMessagesTest, LeavingClientHandsOnWhatItOwned) {
    const std::string a = terms_->dispatcher().client_joined(nullptr);
    const std::string b = terms_->dispatcher().client_joined(nullptr);
    const std::string passed = spawn(a, R"(["cat"])");
    const std::string orphaned = spawn(a, R"(["cat"])");
    const std::string others = spawn(a, R"(["cat"])");
    auto resize = [&](const std::string& client, const std::string& id, int cols, int rows) {
        EXPECT_FALSE(send(client, R"({"type":"resize","terminal":")" + id + R"(","cols":)" +
                                      std::to_string(cols) + R"(,"rows":)" + std::to_string(rows) +
                                      "}"));
    };
    resize(a, passed, 120, 40);
    resize(b, passed, 70, 20);
    resize(a, orphaned, 110, 35);
    resize(b, others, 90, 30);
    resize(a, others, 100, 33);
    (void)sent_now("size");

    std::optional<Connected> connected;
    connected.emplace(a, terms_);
    connected.reset();

    std::map<std::string, std::string> sizes;
    for (const json::Value& m : sent_now("size")) {
        const json::Value& owner = *m.find("owner");
        sizes[m.find("terminal")->as_string()] = std::to_string(m.find("cols")->as_u64()) + "x" +
                                                 std::to_string(m.find("rows")->as_u64()) + " " +
                                                 (owner.is_null() ? "null" : owner.as_string());
    }
    EXPECT_EQ(sizes, (std::map<std::string, std::string>{{passed, "70x20 " + b},
                                                         {orphaned, "110x35 null"}}));
    terms_->with_owners([&](const Owners& owners) {
        EXPECT_EQ(owners.find(orphaned), nullptr);
        ASSERT_NE(owners.find(others), nullptr);
        EXPECT_EQ(owners.find(others)->owner, b);
        EXPECT_FALSE(owners.find(others)->wish(a));
    });
    const auto clients = terms_->dispatcher().snapshot().clients;
    EXPECT_FALSE(clients.contains(a));
    EXPECT_TRUE(clients.contains(b));
}

TEST_F(TerminalMessagesTest, EndedTerminalLosesItsRecord) {
    const std::string id = spawn("A", R"(["cat"])");
    EXPECT_FALSE(send("A", R"({"type":"claim","terminal":")" + id + R"(","cols":90,"rows":20})"));
    EXPECT_EQ(sent_now("size").size(), 1u);
    EXPECT_TRUE(send("A", R"({"type":"kill","id":2,"terminal":")" + id + "\"}"));
    EXPECT_TRUE(wait_exited(id));
    terms_->with_owners([&](const Owners& owners) { EXPECT_EQ(owners.find(id), nullptr); });

    // A later claim of the id makes a record for a terminal that is gone, and
    // nothing to broadcast.
    EXPECT_FALSE(send("B", R"({"type":"claim","terminal":")" + id + "\"}"));
    EXPECT_TRUE(sent_now("size").empty());
    terms_->with_owners([&](const Owners& owners) {
        ASSERT_NE(owners.find(id), nullptr);
        EXPECT_EQ(owners.find(id)->owner, "B");
    });
}

}  // namespace
}  // namespace server
