#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "daemon/terminals/pty.h"
#include "events/envelope.h"
#include "support/base64.h"
#include "support/json/json.h"

namespace pty {
namespace {

using namespace std::chrono_literals;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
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

// What one broadcast receiver saw of one terminal until its "exited".
struct Seen {
    std::string output;            // the data of its output messages, decoded
    std::vector<json::Value> all;  // every message of the terminal, in order
    std::optional<json::Value> exited;
};

class TerminalsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A private home: nothing reads or writes the real one.
        home_ = std::filesystem::temp_directory_path() /
                ("orvane-terminals-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_);
        home_env_.emplace("HOME", home_.c_str());
        terms_ = Terminals::create();
        rx_.emplace(terms_->subscribe());
        events_.emplace(terms_->dispatcher().subscribe().second);
    }
    void TearDown() override {
        // Every program a test started has ended; wait for its threads too.
        terms_->wait_threads();
        EXPECT_EQ(terms_->running_threads(), 0u);
        rx_.reset();
        events_.reset();
        // A program's last thread may still hold the table as it ends: the
        // next test changes the environment, which no other thread may read
        // meanwhile.
        const std::weak_ptr<Terminals> table = terms_;
        terms_.reset();
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!table.expired() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(table.expired());
        home_env_.reset();
        std::filesystem::remove_all(home_);
    }

    std::string spawn(std::vector<std::string> command, bool raw = false) {
        auto id = terms_->spawn(80, 24, std::nullopt, std::move(command), raw);
        EXPECT_TRUE(id.ok()) << id.message();
        return id.ok() ? id.value() : std::string();
    }

    // Reads `rx` until the terminal's "exited" message and any output after it.
    static Seen until_exit(support::BroadcastReceiver<Message>& rx, const std::string& id) {
        Seen seen;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The exit is reported after at most 200 ms of waiting for the
        // reader, so on a loaded machine output may still follow it: after
        // the exit, reading goes on until the pane has been quiet a while.
        auto quiet_until = std::chrono::steady_clock::time_point::max();
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || (seen.exited && now >= quiet_until)) break;
            auto got = rx.try_receive();
            if (got.status == support::ReceiveStatus::empty) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            EXPECT_NE(got.status, support::ReceiveStatus::lagged) << got.missed;
            if (!got.has_item()) continue;
            auto value = json::parse(got.item->text());
            EXPECT_TRUE(value.ok()) << got.item->text();
            if (!value.ok()) continue;
            const json::Value* terminal = value->find("terminal");
            if (!terminal || terminal->as_string() != id) continue;
            seen.all.push_back(*value);
            if (seen.exited) quiet_until = std::chrono::steady_clock::now() + 300ms;
            const std::string& type = value->find("type")->as_string();
            if (type == "output") {
                auto bytes = base64::decode(value->find("data")->as_string());
                EXPECT_TRUE(bytes.ok());
                seen.output += bytes.value();
                EXPECT_EQ(value->find("end")->as_u64(), seen.output.size());
            } else if (type == "exited") {
                seen.exited = *value;
                quiet_until = std::chrono::steady_clock::now() + 300ms;
            }
        }
        EXPECT_TRUE(seen.exited) << "terminal " << id << " did not exit";
        return seen;
    }
    Seen until_exit(const std::string& id) { return until_exit(*rx_, id); }

    // The model's events for the pane so far, as "name" → payloads.
    std::vector<json::Value> model_events(const std::string& id, std::string_view name) {
        std::vector<json::Value> found;
        for (;;) {
            auto got = events_->try_receive();
            if (!got.has_item()) break;
            auto value = events::to_value(*got.item);
            const json::Value* block = value.find("block_id");
            const json::Value* event = value.find("name");
            if (block && event && block->as_string() == id) {
                seen_events_.emplace_back(event->as_string(), *value.find("payload"));
            }
        }
        for (auto& [event, payload] : seen_events_) {
            if (event == name) found.push_back(payload);
        }
        return found;
    }

    std::filesystem::path home_;
    std::optional<ScopedEnv> home_env_;
    std::shared_ptr<Terminals> terms_;
    std::optional<support::BroadcastReceiver<Message>> rx_;
    std::optional<support::BroadcastReceiver<events::Envelope>> events_;
    std::vector<std::pair<std::string, json::Value>> seen_events_;
};

TEST_F(TerminalsTest, PrintfHiGivesOutputThenExitAndChildExited) {
    const std::string id = spawn({"sh", "-c", "printf hi"});
    EXPECT_EQ(id, "t1");
    Seen seen = until_exit(id);
    ASSERT_GE(seen.all.size(), 2u);
    EXPECT_EQ(json::write(seen.all.front()),
              R"({"data":"aGk=","end":2,"terminal":"t1","type":"output"})");
    EXPECT_EQ(json::write(seen.all.back()), R"({"code":0,"terminal":"t1","type":"exited"})");
    EXPECT_EQ(seen.all.size(), 2u);
    auto exits = model_events(id, "child_exited");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].find("exit_code")->as_i64(), 0);
    // Gone from the table once "exited" was sent.
    EXPECT_EQ(terms_->attach(id, 0).message(), "unknown terminal");
    EXPECT_EQ(terms_->kill(id).message(), "unknown terminal");
    EXPECT_FALSE(terms_->size(id));
}

TEST_F(TerminalsTest, ExitCodes) {
    const struct {
        const char* script;
        const char* code;
    } cases[] = {
        {"exit 3", "3"},
        {"kill -TERM $$", "1"},  // ended by a signal
        {"yes | head -1 >/dev/null", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string id = spawn({"sh", "-c", c.script});
        Seen seen = until_exit(id);
        ASSERT_TRUE(seen.exited);
        EXPECT_EQ(json::write(*seen.exited->find("code")), c.code);
    }
}

TEST_F(TerminalsTest, PaneEnvironment) {
    ScopedEnv lc_all("LC_ALL", nullptr);
    ScopedEnv lc_ctype("LC_CTYPE", nullptr);
    ScopedEnv socket("ORVANE_SOCKET", "/tmp/some.sock");
    const char* script =
        "printf '%s|%s|%s|%s|%s|%s|%s|%s|' \"$ORVANE_PANE\" \"$ORVANE_BLOCK\" "
        "\"$ORVANE_SESSION\" \"$TERM\" \"$COLORTERM\" \"$TERM_PROGRAM\" \"$ORVANE_SOCKET\" "
        "\"${LANG-unset}\"";
    const struct {
        const char* lang;  // the daemon's, null for unset
        const char* seen;
    } cases[] = {
        {"C", "C"},
        {nullptr, "en_US.UTF-8"},
        {"", "en_US.UTF-8"},
        {"\xff\xfe", "en_US.UTF-8"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang ? c.lang : "(unset)");
        ScopedEnv lang("LANG", c.lang);
        const std::string id = spawn({"sh", "-c", script});
        const std::string expected = "t" + std::to_string(++n);
        EXPECT_EQ(until_exit(id).output, expected + "|" + expected +
                                             "|default|xterm-256color|truecolor|Orvane|/tmp/"
                                             "some.sock|" +
                                             c.seen + "|");
    }
    // With only LC_CTYPE set the pane gets no LANG from the daemon.
    ScopedEnv lang("LANG", nullptr);
    ScopedEnv ctype("LC_CTYPE", "C.UTF-8");
    const std::string id = spawn({"sh", "-c", "printf '%s' \"${LANG-unset}\""});
    EXPECT_EQ(until_exit(id).output, "unset");
}

TEST_F(TerminalsTest, LangRule) {
    const struct {
        std::vector<std::pair<const char*, const char*>> vars;
        bool wanted;
    } cases[] = {
        {{}, true},
        {{{"LANG", ""}, {"LC_ALL", ""}, {"LC_CTYPE", ""}}, true},
        {{{"LANG", "C"}}, false},
        {{{"LC_ALL", "de_DE.UTF-8"}}, false},
        {{{"LC_CTYPE", "C.UTF-8"}}, false},
        {{{"LANG", "\xc3\x28"}}, true},
    };
    for (const auto& c : cases) {
        posix::Environment env;
        for (auto [name, value] : c.vars)
            env.set(name, value);
        EXPECT_EQ(wants_default_lang(env), c.wanted) << c.vars.size();
    }
}

TEST_F(TerminalsTest, PaneHasOnlyTheStandardDescriptors) {
    // A second live terminal must not leak its descriptors into the next one.
    const std::string other = spawn({"cat"});
    const std::string id = spawn({"ls", "/proc/self/fd"});
    std::istringstream words(until_exit(id).output);
    std::vector<std::string> fds;
    for (std::string w; words >> w;)
        fds.push_back(w);
    // 3 is the directory ls itself is reading.
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
    ASSERT_TRUE(terms_->kill(other).ok());
    until_exit(other);
}

TEST_F(TerminalsTest, AttachAndOutputThroughTheTable) {
    const std::string id = spawn({"cat"});
    auto term = terms_->get(id);
    ASSERT_TRUE(term);
    terms_->output(id, *term, "");
    terms_->output(id, *term, "hi");
    EXPECT_EQ(terms_->attach(id, 0).value(), (Attached{"hi", 2, false, {{0, 80, 24}}}));
    EXPECT_EQ(terms_->attach(id, 3).value(), (Attached{"hi", 2, true, {{0, 80, 24}}}));
    const std::string big(300000, 'x');
    terms_->output(id, *term, big);
    auto attached = terms_->attach(id, 37856);
    ASSERT_TRUE(attached.ok());
    EXPECT_EQ(attached->end, 300002u);
    EXPECT_EQ(attached->data.size(), kReplayCapacity);
    EXPECT_TRUE(attached->gap);
    EXPECT_FALSE(terms_->attach(id, 37858)->gap);

    ASSERT_TRUE(terms_->kill(id).ok());
    Seen seen = until_exit(id);
    // The empty chunk sent nothing; the large one went out whole.
    ASSERT_EQ(seen.all.size(), 3u);
    EXPECT_EQ(seen.output, "hi" + big);
    EXPECT_EQ(json::write(*seen.exited->find("code")), "1");
    term.reset();
}

// The attach says which window size each part of the output was written
// at: the one the terminal opened with, then each resize at its place.
// Requests that leave the size as it is, or name none, mark nothing.
TEST_F(TerminalsTest, AttachCarriesTheSizesTheOutputWasWrittenAt) {
    const std::string id = spawn({"cat"});
    auto term = terms_->get(id);
    ASSERT_TRUE(term);
    terms_->output(id, *term, "ab");
    terms_->sized(id, posix::WindowSize{100, 30});
    terms_->sized(id, posix::WindowSize{100, 30});
    terms_->sized(id, std::nullopt);
    terms_->sized(id, posix::WindowSize{0, 40});
    terms_->output(id, *term, "cd");
    terms_->sized(id, posix::WindowSize{80, 22});
    terms_->sized(id, posix::WindowSize{80, 51});
    const std::vector<SizeMark> all{{0, 80, 24}, {2, 100, 30}, {4, 80, 22}, {4, 80, 51}};
    EXPECT_EQ(terms_->attach(id, 0)->sizes, all);
    EXPECT_EQ(terms_->attach(id, 99)->sizes, all);
    EXPECT_EQ(terms_->attach(id, 3)->sizes,
              (std::vector<SizeMark>{{3, 100, 30}, {4, 80, 22}, {4, 80, 51}}));
    EXPECT_EQ(terms_->attach(id, 4)->sizes, (std::vector<SizeMark>{{4, 80, 51}}));
    ASSERT_TRUE(terms_->kill(id).ok());
    until_exit(id);
    term.reset();
}

// Clients that subscribe and then attach at any moment of heavy output
// reconstruct the stream exactly: the attach's bytes, then every message
// whose end lies beyond the attach's end.
TEST_F(TerminalsTest, RepeatedAttachDuringOutputLosesAndDuplicatesNothing) {
    // The program writes its lines and then waits until the test has made
    // its attaches before it writes its last one, so every attach, however
    // late the machine lets it come, falls inside the stream.
    const std::filesystem::path attached_all = home_ / "attached";
    const std::string id =
        spawn({"sh", "-c", "seq 1 100000; until [ -e \"$1\" ]; do sleep 0.01; done; echo end", "sh",
               attached_all.string()});
    struct Client {
        support::BroadcastReceiver<Message> rx;
        Attached attached;
    };
    std::vector<Client> clients;
    std::vector<Attached> partial;  // attaches since the previous one's end
    std::uint64_t last_end = 0;
    // A client for each attach that finds new output, up to 40, until none
    // came for a second (the program waits).
    auto new_output_by = std::chrono::steady_clock::now() + 20s;
    while (clients.size() < 40 && std::chrono::steady_clock::now() < new_output_by) {
        auto rx = terms_->subscribe();
        auto attached = terms_->attach(id, 0);
        if (!attached.ok()) break;
        if (attached->end == last_end) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        auto since = terms_->attach(id, last_end);
        if (since.ok() && !since->gap) partial.push_back(since.value());
        last_end = attached->end;
        clients.push_back({std::move(rx), std::move(attached.value())});
        new_output_by = std::chrono::steady_clock::now() + 1s;
    }
    std::ofstream{attached_all}.close();
    Seen whole = until_exit(id);

    std::string expected;
    for (int i = 1; i <= 100000; ++i)
        expected += std::to_string(i) + "\r\n";
    expected += "end\r\n";
    ASSERT_EQ(whole.output, expected);

    EXPECT_FALSE(clients.empty());
    for (auto& client : clients) {
        const Attached& a = client.attached;
        EXPECT_GT(a.end, 0u);
        EXPECT_LT(a.end, expected.size());
        const std::uint64_t start = a.end - a.data.size();
        ASSERT_EQ(a.data, expected.substr(start, a.data.size()));
        std::string rebuilt = a.data;
        for (;;) {
            auto got = client.rx.try_receive();
            ASSERT_NE(got.status, support::ReceiveStatus::lagged);
            if (!got.has_item()) break;
            auto value = json::parse(got.item->text()).value();
            if (value.find("type")->as_string() != "output") continue;
            const std::uint64_t end = value.find("end")->as_u64();
            if (end <= a.end) continue;
            rebuilt += base64::decode(value.find("data")->as_string()).value();
            ASSERT_EQ(start + rebuilt.size(), end);
        }
        EXPECT_EQ(rebuilt, expected.substr(start));
    }
    for (const Attached& a : partial) {
        EXPECT_EQ(a.data, expected.substr(a.end - a.data.size(), a.data.size()));
    }
}

// A receiver that waits (as a connection does) is woken for output that
// went out quietly once the program stops writing, not only when it ends.
TEST_F(TerminalsTest, AWaitingReceiverGetsABurstThatEndsWhileTheProgramLives) {
    const std::string id = spawn({"sh", "-c", "head -c 3000 /dev/zero | tr '\\0' x; sleep 30"});
    std::stop_source give_up;
    std::jthread watchdog([&](std::stop_token done) {
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        cv.wait_for(lock, done, 10s, [] { return false; });
        if (!done.stop_requested()) give_up.request_stop();
    });
    std::string output;
    while (output.size() < 3000) {
        auto got = rx_->receive(give_up.get_token());
        if (!got.has_item()) break;
        if (!got.item->is_output() || got.item->terminal() != id) continue;
        output += got.item->bytes();
    }
    const bool in_time = !give_up.stop_requested();
    watchdog.request_stop();
    EXPECT_TRUE(in_time) << "not woken within 10 s for the burst";
    EXPECT_EQ(output, std::string(3000, 'x'));
    ASSERT_TRUE(terms_->kill(id).ok());
    until_exit(id);
}

TEST_F(TerminalsTest, KillAfterTheProgramWasCollected) {
    EXPECT_EQ(terms_->kill("t99").message(), "unknown terminal");
    // The background job keeps the terminal open, so the table keeps the
    // terminal for the waiter's grace period after the shell was collected.
    const std::string id =
        spawn({"sh", "-c", "echo $$; (trap '' HUP; sleep 0.5; true) & sleep 0.1; exit 0"});
    std::string text;
    pid_t pid = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pid == 0 && std::chrono::steady_clock::now() < deadline) {
        auto attached = terms_->attach(id, 0);
        ASSERT_TRUE(attached.ok());
        if (attached->data.find('\n') != std::string::npos) pid = std::stoi(attached->data);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(pid, 0);
    // A zombie still answers signal 0; a collected process does not.
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(terms_->kill(id).message(), "No such process (os error 3)");
    until_exit(id);
}

TEST_F(TerminalsTest, SpawnRefusals) {
    const struct {
        std::uint16_t cols, rows;
        const char* session;
        std::optional<std::vector<std::string>> command;
        std::optional<std::string> split;
        const char* error;
    } cases[] = {
        {0, 24, "default", std::nullopt, std::nullopt, "terminal dimensions must be positive"},
        {80, 0, "nowhere", std::nullopt, std::nullopt, "terminal dimensions must be positive"},
        {80, 24, "default", std::vector<std::string>{}, std::nullopt, "command must not be empty"},
        {80, 24, "default", std::vector<std::string>{""}, std::nullopt,
         "command must not be empty"},
        {80, 24, "nowhere", std::vector<std::string>{"true"}, std::nullopt, "unknown session"},
        {80, 24, "default", std::vector<std::string>{"true"}, "t42", "unknown block"},
    };
    for (const auto& c : cases) {
        SpawnOptions options;
        options.session = c.session;
        options.label = "Terminal";
        options.cols = c.cols;
        options.rows = c.rows;
        options.command = c.command;
        options.split = c.split;
        EXPECT_EQ(terms_->spawn_at(options).message(), c.error);
    }
    // A program that cannot be started uses up its id.
    EXPECT_FALSE(
        terms_->spawn(80, 24, std::nullopt, std::vector<std::string>{"/nonexistent/program"}, false)
            .ok());
    // Refused validations took no id.
    const std::string id = spawn({"true"});
    EXPECT_EQ(id, "t2");
    until_exit(id);
}

TEST_F(TerminalsTest, SizedBroadcastsTheSizeReadBack) {
    const std::string id = spawn({"cat"});
    terms_->sized(id, posix::WindowSize{100, 40});
    terms_->sized(id, posix::WindowSize{0, 10});  // changes nothing, still reported
    terms_->sized(id, std::nullopt);
    terms_->sized("t77", posix::WindowSize{100, 40});  // unknown: nothing
    EXPECT_EQ(terms_->size(id), (posix::WindowSize{100, 40}));
    ASSERT_TRUE(terms_->kill(id).ok());
    Seen seen = until_exit(id);
    std::vector<std::string> sizes;
    for (auto& m : seen.all) {
        if (m.find("type")->as_string() == "size") sizes.push_back(json::write(m));
    }
    const std::string size = R"({"cols":100,"owner":null,"rows":40,"terminal":"t1","type":"size"})";
    EXPECT_EQ(sizes, (std::vector<std::string>{size, size, size}));
}

TEST_F(TerminalsTest, InputReachesTheProgram) {
    const std::string id = spawn({"sh", "-c", "stty -echo; read line; printf '<%s>' \"$line\""});
    // Input is queued even before the program reads; too long a chunk is dropped.
    terms_->input(id, std::string(kInputLimit + 1, 'z'));
    terms_->input(id, "hello\n");
    terms_->input("t9", "nobody\n");
    Seen seen = until_exit(id);
    EXPECT_NE(seen.output.find("<hello>"), std::string::npos) << seen.output;
    EXPECT_EQ(seen.output.find('z'), std::string::npos);
}

TEST_F(TerminalsTest, InputKeepsItsOrderWhenTheProgramFallsBehind) {
    // The program reads nothing for a while: the first chunks fill the
    // pseudo-terminal, the rest wait in the queue, and all of them must reach
    // the program whole and in order.
    auto ready = terms_->subscribe();
    const std::string id =
        spawn({"sh", "-c", "stty raw -echo; printf R; sleep 0.5; head -c 144000"});
    std::string early;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (early.find('R') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        auto got = ready.try_receive();
        if (!got.has_item()) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        auto value = json::parse(got.item->text());
        ASSERT_TRUE(value.ok());
        if (value->find("type")->as_string() == "output")
            early += base64::decode(value->find("data")->as_string()).value();
    }
    ASSERT_NE(early.find('R'), std::string::npos);

    std::string sent;
    for (int i = 0; i < 48; ++i) {
        std::string chunk;
        while (chunk.size() < 3000)
            chunk += "<" + std::to_string(i) + ">";
        chunk.resize(3000);
        sent += chunk;
        terms_->input(id, chunk);
    }
    Seen seen = until_exit(id);
    ASSERT_EQ(seen.output.size(), early.size() + sent.size());
    EXPECT_TRUE(seen.output.substr(early.size()) == sent);
}

TEST_F(TerminalsTest, StatusQueryIsAnsweredOnInput) {
    // The pane asks, then echoes what it reads back as octal.
    const std::string id = spawn({"sh", "-c",
                                  "stty raw -echo; printf '\\033]7501;?\\007'; head -c 10 | od -An "
                                  "-c | tr -s ' \\r\\n' ' '"});
    Seen seen = until_exit(id);
    EXPECT_NE(seen.output.find("033 ] 7 5 0 1 ; ? 033 \\"), std::string::npos) << seen.output;
    EXPECT_EQ(seen.output.find("7501;?\a"), std::string::npos);
}

TEST_F(TerminalsTest, StatusReportBecomesAStatusMessage) {
    // msg "hello" in Base64.
    const std::string id =
        spawn({"sh", "-c", "printf 'a\\033]7501;id=x;state=working;msg=aGVsbG8=\\007b'"});
    Seen seen = until_exit(id);
    EXPECT_EQ(seen.output, "ab");
    std::vector<std::string> statuses;
    for (auto& m : seen.all) {
        if (m.find("type")->as_string() == "status") statuses.push_back(json::write(m));
    }
    EXPECT_EQ(statuses,
              (std::vector<std::string>{
                  R"({"message":"hello","state":"working","terminal":"t1","type":"status"})"}));
    // A raw pane passes the same bytes through and reports nothing.
    const std::string raw =
        spawn({"sh", "-c", "printf 'a\\033]7501;id=x;state=working;msg=aGVsbG8=\\007b'"}, true);
    EXPECT_EQ(until_exit(raw).output, "a\x1b]7501;id=x;state=working;msg=aGVsbG8=\ab");
}

TEST_F(TerminalsTest, WatcherReportsTheForegroundProcess) {
    const std::string id = spawn({"sh", "-c", "exec sleep 0.6"});
    until_exit(id);
    auto changes = model_events(id, "process_changed");
    ASSERT_FALSE(changes.empty());
    // The first poll may still find the shell before its exec; either way
    // generations count up from 1 and the program is reported.
    const json::Value* sleep = nullptr;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].find("generation")->as_u64(), i + 1);
        const json::Value* fg = changes[i].find("foreground");
        if (fg && fg->is_object() && fg->find("name")->as_string() == "sleep") sleep = fg;
    }
    ASSERT_TRUE(sleep);
    const json::Value* argv = sleep->find("argv");
    ASSERT_TRUE(argv);
    EXPECT_EQ(json::write(*argv), R"(["sleep","0.6"])");
    EXPECT_TRUE(sleep->find("cwd")->is_string());
}

TEST_F(TerminalsTest, AppearanceAndIdle) {
    EXPECT_TRUE(terms_->idle());
    EXPECT_TRUE(terms_->appearance().is_null());
    auto value = json::parse(R"({"z":1,"a":[true,null]})").value();
    terms_->set_appearance(value);
    EXPECT_EQ(json::write(terms_->appearance()), json::write(value));
    auto got = rx_->try_receive();
    ASSERT_TRUE(got.has_item());
    EXPECT_EQ(got.item->text(), R"({"appearance":{"a":[true,null],"z":1},"type":"appearance"})");

    const std::string id = spawn({"cat"});
    EXPECT_FALSE(terms_->idle());
    ASSERT_TRUE(terms_->kill(id).ok());
    until_exit(id);
    EXPECT_TRUE(terms_->idle());
    terms_->dispatcher().client_joined(json::Object{});
    EXPECT_FALSE(terms_->idle());
}

TEST_F(TerminalsTest, CommandsHangUpClosedPanesAndCheckHosts) {
    const std::string id = spawn({"cat"});
    ASSERT_TRUE(terms_->command(events::Command{events::Command::Close{"default", id}}).ok());
    // The waiter, not the command, retires the pane.
    Seen seen = until_exit(id);
    EXPECT_EQ(json::write(*seen.exited->find("code")), "1");

    events::Command::CreateSession create;
    create.session = "far";
    create.label = "Far";
    create.remote = events::RemoteHost{"h1", "Host", "example.net", "me", 2222};
    EXPECT_EQ(terms_->command(events::Command{create}).message(), "remote host is not saved");
    create.remote->label = "";
    EXPECT_EQ(terms_->command(events::Command{create}).message(),
              "host ID and label must be nonempty");
    EXPECT_FALSE(terms_->dispatcher().snapshot().sessions.contains("far"));
}

TEST(StartDir, Table) {
    const std::string dir = std::filesystem::temp_directory_path();
    const std::string file = dir + "/orvane-start-dir-file-" + std::to_string(::getpid());
    { std::ofstream(file) << "x"; }
    const std::optional<std::string> home = "/home/someone";
    const struct {
        std::optional<std::string> requested;
        std::optional<std::string> home;
        std::optional<std::string> expected;
    } cases[] = {
        {"~", dir, dir},
        {"~/", dir, dir + "/"},
        {"~/missing-dir-xyz", home, home},
        {file, home, home},
        {dir, home, dir},
        {std::nullopt, home, home},
        {"", home, home},
        {"/missing-dir-xyz", std::nullopt, std::nullopt},
        {"~root-not-expanded", home, home},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(start_dir(c.requested, c.home), c.expected) << c.requested.value_or("(none)");
    }
    std::filesystem::remove(file);
}

TEST(HostsRegistry, SshDestination) {
    events::RemoteHost host{"h", "H", "example", std::nullopt, 22};
    EXPECT_EQ(hosts::ssh_destination(host), (std::vector<std::string>{"--", "example"}));
    host.user = "me";
    host.port = 2222;
    EXPECT_EQ(hosts::ssh_destination(host),
              (std::vector<std::string>{"-p", "2222", "--", "me@example"}));
}

}  // namespace
}  // namespace pty
