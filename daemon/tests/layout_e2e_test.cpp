// The layout across a restart of the real daemon: a burst of changes is
// written once, the workspace comes back with its tabs, splits, ratios and
// hidden panes in their directories, agents resume only from records that
// pass the check, and a workspace that cannot be restored leaves a copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "daemon/tests/daemon_harness.h"
#include "support/base64.h"
#include "support/json/json.h"
#include "support/posix/files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness::exited;

// Runs a real daemon, stops it, edits the layout it saved and starts a second daemon process on
// the same socket to see what comes back. Session wraps a client: ask is post followed by expect,
// and replies are matched by type alone, so replies to posted requests must be read before the
// next ask for that type. Polling with eventually covers what the daemon does in its own time,
// such as saving the layout or learning a pane's foreground directory.
class Session {
  public:
    // A failed hello is recorded with EXPECT because a gtest ASSERT cannot return from a
    // constructor.
    explicit Session(harness::Client client) : client_(std::move(client)) {
        auto hello = client_.hello();
        EXPECT_TRUE(hello.ok()) << hello.message();
    }

    json::Value ask(json::Object request, std::string_view reply_type) {
        post(std::move(request));
        return expect(reply_type);
    }

    // Sends without waiting for the reply.
    void post(json::Object request) {
        // Incremented before use, so the first request carries id 2.
        request.set("id", ++id_);
        EXPECT_TRUE(client_.send(json::Value(std::move(request))).ok());
    }

    // On failure the test is marked failed and a default json::Value is returned.
    json::Value expect(std::string_view reply_type) {
        auto reply = client_.receive_type(reply_type);
        EXPECT_TRUE(reply.ok()) << reply_type << ": " << reply.message();
        return reply.ok() ? *reply : json::Value();
    }

    // The long sleep keeps the pane's program alive for the whole test. The returned terminal id
    // also serves as the block id in layout requests.
    std::string open_tab(const std::string& label, const fs::path& cwd) {
        return ask(json::Object{{"type", "layout.tab"},
                                {"session", "default"},
                                {"cols", 80},
                                {"rows", 24},
                                {"cwd", cwd.string()},
                                {"label", label},
                                {"command", json::Array{"sleep", "600"}}},
                   "spawned")
            .find("terminal")
            ->as_string();
    }

    // Returns a copy, because the reply it is taken from is a temporary that dies with this
    // statement.
    json::Value workspace() {
        return *ask(json::Object{{"type", "events.snapshot"}}, "events.snapshot")
                    .find("snapshot")
                    ->find("sessions")
                    ->find("default");
    }

    harness::Client& client() { return client_; }

  private:
    harness::Client client_;
    std::uint64_t id_ = 1;
};

// Tells saves apart without reading the file: a save that replaces the file gives it a new inode.
// A missing file counts as 0.
std::uint64_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Waits until `done` holds, polling; false after `limit`.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = 10s) {
    // The condition is tested before the time, so it runs at least once, and a slow check may
    // overrun the limit.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Gives an empty string while no foreground process is known, so callers can poll with a plain
// comparison.
std::string foreground_cwd(const json::Value& workspace, const std::string& block) {
    const json::Value* foreground = workspace.find("blocks")->find(block)->find("foreground");
    return foreground && foreground->is_object() ? foreground->find("cwd")->as_string() : "";
}

TEST(LayoutEndToEnd, BurstSavedOnceAndTheWorkspaceComesBackAfterARestart) {
    harness::Daemon daemon;
    const fs::path layout = daemon.home() / ".orvane" / "layout.json";
    const fs::path work = daemon.home() / "work";
    fs::create_directories(work);
    // This file appears only if the tampered resume record below is ever run by a shell.
    const std::string marker = (daemon.home() / "PWNED").string();

    // Declared outside the block because the ids are needed after the first session has closed.
    std::string first, second, hidden, window;
    {
        Session session(daemon.connect());
        first = session.open_tab("one", work);
        // The new pane becomes the second half of the split and the existing one stays first; the
        // checks after the restart rely on these positions.
        second = session
                     .ask(json::Object{{"type", "layout.split"},
                                       {"session", "default"},
                                       {"block", first},
                                       {"axis", "vertical"},
                                       {"cols", 80},
                                       {"rows", 24},
                                       {"cwd", work.string()},
                                       {"command", json::Array{"sleep", "600"}}},
                          "spawned")
                     .find("terminal")
                     ->as_string();
        session.open_tab("two", daemon.home());
        hidden = session.open_tab("three", work);
        // Window 0 is the tab "one", which holds the split.
        window = session.workspace().find("windows")->as_array()[0].find("window_id")->as_string();
        auto command = [&](json::Object op) {
            session.ask(json::Object{{"type", "layout.command"}, {"command", std::move(op)}}, "ok");
        };
        // The empty path addresses the root of the window's layout, here the only split.
        command({{"op", "resize"},
                 {"session", "default"},
                 {"window", window},
                 {"path", json::Array{}},
                 {"ratio", 0.3}});
        // This is the only pane of tab "three", so hiding it leaves two windows and one hidden
        // pane.
        command({{"op", "hide"}, {"session", "default"}, {"block", hidden}});
        // In this request "session" is the agent's own session id, not the workspace name as in
        // the requests above. This record stays intact, while the one for the second pane is
        // tampered with later.
        session.ask({{"type", "layout.resume"},
                     {"block", first},
                     {"agent", "claude"},
                     {"session", "abc-123"}},
                    "ok");
        session.ask({{"type", "layout.resume"},
                     {"block", second},
                     {"agent", "codex"},
                     {"session", "def-456"}},
                    "ok");
        // The agents count as running once their foreground process is known.
        ASSERT_TRUE(eventually([&] {
            const json::Value w = session.workspace();
            return foreground_cwd(w, first) == work.string() &&
                   foreground_cwd(w, second) == work.string();
        }));

        // Quiet first, then a burst: one write about a second later.
        ASSERT_TRUE(eventually([&] { return fs::exists(layout); }));
        std::uint64_t before = inode_of(layout);
        // Waits until the file has stayed the same for 1.5 s, longer than the debounce; each save
        // seen restarts the wait. Otherwise a late save of the setup could be taken for the
        // burst's.
        for (auto still_since = std::chrono::steady_clock::now();
             std::chrono::steady_clock::now() - still_since < 1500ms;) {
            std::this_thread::sleep_for(100ms);
            if (inode_of(layout) != before) {
                before = inode_of(layout);
                still_since = std::chrono::steady_clock::now();
            }
        }
        // The burst goes out at once and its replies are read afterwards. On a
        // slow (sanitizer, loaded) machine it may still outlast the second of
        // the debounce, and then a second write is right.
        const auto burst_start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) {
            session.post({{"type", "layout.command"},
                          {"command", json::Object{{"op", "label"},
                                                   {"session", "default"},
                                                   {"label", "burst " + std::to_string(i)}}}});
        }
        // Reads all 100 replies, so that no leftover "ok" can answer a later request.
        for (int i = 0; i < 100; ++i)
            session.expect("ok");
        // Timed up to the last reply, so 700 ms covers the whole burst and stays well inside the
        // one-second debounce.
        const bool quick_burst = std::chrono::steady_clock::now() - burst_start < 700ms;
        ASSERT_TRUE(eventually([&] { return inode_of(layout) != before; }, 5s));
        const std::uint64_t after = inode_of(layout);
        // Long enough for a second debounced save to show up as another inode.
        std::this_thread::sleep_for(2500ms);
        if (quick_burst) {
            EXPECT_EQ(inode_of(layout), after) << "the burst was written more than once";
        }
        auto saved = json::parse(*posix::read_file(layout));
        ASSERT_TRUE(saved.ok());
        // The labels run from 0 to 99, so the single save must hold the last state, not the first.
        EXPECT_EQ(saved->find("default")->find("label")->as_string(), "burst 99");
    }
    daemon.signal(SIGTERM);
    ASSERT_EQ(daemon.wait_exit(), exited(0));

    // Outside data: one resume record made into a command injection, and a
    // second workspace claiming the same id.
    auto text = posix::read_file(layout);
    ASSERT_TRUE(text);
    auto saved = json::parse(*text);
    ASSERT_TRUE(saved.ok());
    // A separate copy, so that the duplicate workspace added below comes from the untouched
    // original.
    json::Value tampered = *saved;
    tampered.find("default")->find("blocks")->find(second)->find("resume")->as_object().set(
        "session", "x; touch " + marker);
    // The copy keeps the id stored inside it, so it clashes with "default" although its key
    // differs.
    tampered.as_object().set("zz", *saved->find("default"));
    ASSERT_TRUE(posix::replace_file(layout, json::write(tampered), 0600).ok());

    auto restarted = daemon.run({"--socket", daemon.socket().string()});
    ASSERT_TRUE(harness::wait_serving(daemon.socket(), restarted.get()));
    // Four panes: two in the split, one in tab "two" and the hidden one. The tampered record costs
    // its pane only the resume, not the pane itself.
    EXPECT_NE(
        restarted->stderr_text().find("orvane-daemon restored 4 panes from " + layout.string()),
        std::string::npos)
        << restarted->stderr_text();
    EXPECT_NE(
        restarted->stderr_text().find(
            "orvane-daemon cannot restore workspace \"burst 99\": a workspace with this id is "
            "already open"),
        std::string::npos);
    EXPECT_TRUE(fs::exists(layout.parent_path() / "layout-failed.json"));

    auto connected = harness::Client::connect(daemon.socket());
    ASSERT_TRUE(connected.ok()) << connected.message();
    Session session(std::move(*connected));
    const json::Value w = session.workspace();
    EXPECT_EQ(w.find("label")->as_string(), "burst 99");
    const auto& windows = w.find("windows")->as_array();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].find("label")->as_string(), "one");
    EXPECT_EQ(windows[1].find("label")->as_string(), "two");
    // Refers into windows, and so into w, which has to outlive it.
    const json::Value& split = *windows[0].find("layout");
    ASSERT_EQ(split.find("type")->as_string(), "split");
    EXPECT_EQ(split.find("axis")->as_string(), "vertical");
    // Compared exactly: the ratio must survive every write and parse on the way without rounding.
    EXPECT_EQ(split.find("ratio")->as_double(), 0.3);
    EXPECT_EQ(w.find("hidden")->as_array().size(), 1u);
    // Ids are read by position from the restored layout, so the test does not depend on panes
    // keeping their old ones.
    const std::string agent = split.find("first")->find("block_id")->as_string();
    const std::string tampered_pane = split.find("second")->find("block_id")->as_string();
    EXPECT_EQ(json::write(*w.find("blocks")->find(agent)->find("resume")),
              R"({"agent":"claude","session":"abc-123"})");
    // The bad record must be gone altogether, not merely emptied.
    EXPECT_EQ(w.find("blocks")->find(tampered_pane)->find("resume"), nullptr);

    // Both reopened in their directory; the agent pane ran its resume command.
    EXPECT_TRUE(eventually([&] {
        const json::Value now = session.workspace();
        return foreground_cwd(now, agent) == work.string() &&
               foreground_cwd(now, tampered_pane) == work.string();
    }));
    ASSERT_TRUE(session.client()
                    .send(json::Value(json::Object{
                        {"type", "attach"}, {"id", 90}, {"terminal", agent}, {"since", 0}}))
                    .ok());
    std::string output;
    EXPECT_TRUE(eventually([&] {
        // A receive that times out only ends this attempt; eventually tries again until its own
        // limit.
        auto frame = session.client().receive(1s);
        if (!frame.ok()) return false;
        const std::string type = frame->find("type")->as_string();
        const json::Value* terminal = frame->find("terminal");
        // The replay comes with "attached", later output as "output".
        if ((type == "attached" || type == "output") && terminal &&
            terminal->as_string() == agent) {
            // Collected across frames, since the name may be split between two of them.
            output += base64::decode(frame->find("data")->as_string()).value();
        }
        return output.find("claude") != std::string::npos;
    })) << output;
    // Checked last, when both panes have been seen running in their directory.
    EXPECT_FALSE(fs::exists(marker));

    // The session is still connected here, so the daemon must also exit cleanly with a client
    // attached.
    restarted->signal(SIGTERM);
    EXPECT_EQ(restarted->wait_exit(), exited(0));
}

}  // namespace
