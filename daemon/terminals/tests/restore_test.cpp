// Saving and rebuilding the workspace model, against a real terminal table
// whose panes run the default shell (killed at the end of each test).
#include "daemon/terminals/restore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "daemon/terminals/pty.h"
#include "daemon/tests/pane_cleanup.h"
#include "events/session_map.h"
#include "support/posix/files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using events::Axis;
using events::Layout;

// The id is set both here and as the map key by callers, so the two stay equal in the saved model.
events::Block block(const std::string& id) {
    events::Block b;
    b.block_id = id;
    return b;
}

// Leaving out `argv` leaves the key out of `extra` altogether, rather than storing an empty array.
events::Process process(const std::string& name, const std::string& cwd,
                        std::vector<std::string> argv = {}) {
    events::Process p;
    p.name = name;
    p.cwd = cwd;
    p.pid = 1;
    if (!argv.empty()) {
        json::Array list;
        for (auto& a : argv)
            list.push_back(json::Value(a));
        p.extra["argv"] = json::Value(std::move(list));
    }
    return p;
}

// Each test gets its own folder, which serves as HOME and holds `layout.json`, and a new terminal
// table. HOME belongs to the whole process, so these tests must not run at the same time as others
// in one process.
class RestoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // `mkdtemp` writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/orvane-restore-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        // The old value is copied into a string because the pointer from `getenv` may no longer be
        // valid once `setenv` replaces the variable.
        if (const char* home = std::getenv("HOME")) old_home_ = home;
        ::setenv("HOME", folder_.c_str(), 1);
        path_ = folder_ / "layout.json";
        // Created after HOME has changed, so whatever reads HOME from here on gets the test
        // folder.
        terminals_ = pty::Terminals::create();
    }
    void TearDown() override {
        // The order matters: panes are ended while the table still exists, then the table is let
        // go, and the folder is removed last because the shells have it as their HOME.
        testing_panes::end_all(*terminals_);
        terminals_.reset();
        if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
        fs::remove_all(folder_);
    }

    // The returned reference points into `snapshot_`, so the next call invalidates it. An unknown
    // id makes `at` throw, which fails the test.
    const events::Session& session(const std::string& id) {
        snapshot_ = terminals_->dispatcher().snapshot();
        return snapshot_.sessions.at(id);
    }

    fs::path folder_, path_;
    std::optional<std::string> old_home_;
    std::shared_ptr<pty::Terminals> terminals_;
    events::Snapshot snapshot_;
};

// A workspace with every kind of pane: split(h, split(v, A, B), C) with
// ratios, a floating pane, a second tab and a hidden pane.
events::Session saved_workspace(const std::string& id, const std::string& label) {
    events::Session s;
    s.session_id = id;
    s.label = label;
    // The second tab is the active one, so a restore that merely activated the first tab would be
    // noticed.
    s.active_window = "w2";
    events::Window one;
    one.window_id = "w1";
    one.label = "code";
    // The two axes and the two ratios differ, so a swapped level or a lost ratio changes the
    // result.
    one.layout = Layout(Axis::Horizontal, 0.7,
                        Layout(Axis::Vertical, 0.25, Layout("A"), Layout("B")), Layout("C"));
    one.selected_block = "B";
    one.floating.push_back(events::Floating{"F", {0.1, 0.2, 0.3, 0.4}});
    events::Window two;
    two.window_id = "w2";
    two.label = "logs";
    two.layout = Layout("D");
    two.selected_block = "D";
    s.windows = {one, two};
    s.hidden = {"H"};
    // Every id named by a layout, the floating list or the hidden list needs its entry in
    // `blocks`.
    for (const char* b : {"A", "B", "C", "D", "F", "H"})
        s.blocks[b] = block(b);
    s.blocks["A"].pwd = "file://host" + (fs::temp_directory_path()).string();
    s.blocks["C"].parent = "A";
    return s;
}

TEST_F(RestoreTest, RebuildsTabsSplitsRatiosFloatingAndHiddenPanes) {
    ASSERT_TRUE(restore::write(path_, {{"default", saved_workspace("default", "Main")}}).ok());
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto restored = restore::restore(*terminals_, path_);
    ASSERT_TRUE(restored.ok()) << restored.message();
    // Four tiled panes (A, B, C, D), one floating and one hidden make six.
    EXPECT_EQ(*restored, 6u);

    // The empty default workspace takes the saved label; panes open in the
    // order A, C (split of A), B (split of A, vertical), F, D, H.
    const events::Session& s = session("default");
    EXPECT_EQ(s.label, "Main");
    ASSERT_EQ(s.windows.size(), 2u);
    const events::Window& code = s.windows[0];
    EXPECT_EQ(code.label, "code");
    // B sits between A and C on screen but is opened after C, so it becomes t3 and C becomes t2.
    const Layout expected(Axis::Horizontal, 0.7,
                          Layout(Axis::Vertical, 0.25, Layout("t1"), Layout("t3")), Layout("t2"));
    EXPECT_EQ(code.layout, expected);
    EXPECT_EQ(code.selected_block, "t3");
    ASSERT_EQ(code.floating.size(), 1u);
    EXPECT_EQ(code.floating[0].block_id, "t4");
    EXPECT_EQ(code.floating[0].frame, (events::Frame{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(s.windows[1].label, "logs");
    EXPECT_EQ(s.windows[1].layout, Layout("t5"));
    EXPECT_EQ(s.hidden, std::vector<std::string>{"t6"});
    // Compared by position, since the saved id `w2` need not be the id of the rebuilt tab.
    EXPECT_EQ(s.active_window, s.windows[1].window_id);
    EXPECT_EQ(s.blocks.at("t2").parent, "t1");
    // Being split off A does not make A the parent of B; only C was saved with one.
    EXPECT_FALSE(s.blocks.at("t3").parent);
}

TEST_F(RestoreTest, ResumesOnlyRunningAgentsWithAValidRecord) {
    events::Session s;
    s.session_id = "work";
    s.label = "Work";
    events::Window w;
    w.window_id = "w9";
    w.label = "agents";
    w.layout = Layout(Axis::Horizontal, 0.5,
                      Layout(Axis::Horizontal, 0.5, Layout("agent"), Layout("shell")),
                      Layout(Axis::Horizontal, 0.5, Layout("tampered"), Layout("ended")));
    w.selected_block = "agent";
    s.windows = {w};
    for (const char* b : {"agent", "shell", "tampered", "ended"}) {
        s.blocks[b] = block(b);
        // All four panes start with the same usable record and a `node` foreground; the lines
        // after the loop then spoil one condition for each of three panes.
        s.blocks[b].resume = events::Resume{"claude", "abc-123"};
        s.blocks[b].foreground = process("node", "/tmp");
    }
    s.blocks["shell"].foreground = process("-zsh", "/tmp");
    s.blocks["tampered"].resume = events::Resume{"claude", "x; rm -rf ~"};
    s.blocks["ended"].running = false;
    ASSERT_TRUE(restore::write(path_, {{"work", s}}).ok());

    auto restored = restore::restore(*terminals_, path_);
    ASSERT_TRUE(restored.ok()) << restored.message();
    // The count is of panes opened, including the three that do not resume their agent.
    EXPECT_EQ(*restored, 4u);
    const events::Session& rebuilt = session("work");
    // Opened in the order agent, tampered, shell, ended.
    EXPECT_EQ(rebuilt.blocks.at("t1").resume, (events::Resume{"claude", "abc-123"}));
    EXPECT_FALSE(rebuilt.blocks.at("t2").resume);
    EXPECT_FALSE(rebuilt.blocks.at("t3").resume);
    EXPECT_FALSE(rebuilt.blocks.at("t4").resume);
}

TEST_F(RestoreTest, FailingWorkspacesAreReportedAndTheFileKept) {
    // Both entries carry the session id `default` under different map keys, so the second collides
    // when it is rebuilt. The quotes in its label show up escaped in the message.
    events::Session twin = saved_workspace("default", "Twin \"B\"");
    ASSERT_TRUE(
        restore::write(path_, {{"a", saved_workspace("default", "Main")}, {"b", twin}}).ok());
    ::testing::internal::CaptureStderr();
    auto restored = restore::restore(*terminals_, path_);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(restored.ok()) << restored.message();
    EXPECT_EQ(*restored, 6u);
    EXPECT_EQ(err,
              "orvane-daemon cannot restore workspace \"Twin \\\"B\\\"\": a workspace with this id "
              "is already open\n");
    // The copy holds the whole saved file, including the workspace that was restored.
    EXPECT_EQ(posix::read_file(folder_ / "layout-failed.json"), posix::read_file(path_));
}

TEST_F(RestoreTest, MissingOrBrokenFilesRestoreNothing) {
    auto missing = restore::restore(*terminals_, path_);
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(*missing, 0u);

    ASSERT_TRUE(posix::write_file(path_, "not json").ok());
    auto broken = restore::restore(*terminals_, path_);
    ASSERT_FALSE(broken.ok());
    // `rfind` with position 0 can match only at the start, so this tests that the message begins
    // with the path.
    EXPECT_EQ(broken.message().rfind(path_.string() + ": ", 0), 0u) << broken.message();
    EXPECT_FALSE(fs::exists(folder_ / "layout-failed.json"));
    EXPECT_TRUE(session("default").windows.empty());
}

TEST(RestoreResumeCommand, ShellsFlagsQuotingAndParent) {
    EXPECT_EQ(restore::resume_command("/bin/zsh", "claude --resume s1", std::nullopt),
              (std::vector<std::string>{"/bin/zsh", "-li", "-c",
                                        "claude --resume s1; exec '/bin/zsh' -l"}));
    EXPECT_EQ(restore::resume_command("/usr/bin/fish", "codex resume s1", std::nullopt),
              (std::vector<std::string>{"/usr/bin/fish", "-l", "-c",
                                        "codex resume s1; exec '/usr/bin/fish' -l"}));
    // Inside single quotes a quote is written `'\''`: close, escaped quote, reopen. The path as
    // its own argument stays unquoted, as no shell parses it there.
    EXPECT_EQ(restore::resume_command("/opt/it's/sh", "codex resume s1", "t7"),
              (std::vector<std::string>{"/usr/bin/env", "ORVANE_PARENT=t7", "/opt/it's/sh", "-li",
                                        "-c", "codex resume s1; exec '/opt/it'\\''s/sh' -l"}));
}

TEST(RestoreStartDirectory, ForegroundDirectoryElseTheReportedPathDecoded) {
    struct Case {
        std::optional<std::string> foreground_cwd;
        std::optional<std::string> pwd;
        std::optional<std::string> expected;
    };
    // An empty foreground directory counts as none, and a `%` without two hex digits is kept. The
    // expected `ç` literal is split because the following `a` would otherwise be read as part of
    // the hex escape.
    const Case cases[] = {
        {"/srv/app", "file://host/tmp", "/srv/app"},
        {"", "file://host/home/u/p", "/home/u/p"},
        {std::nullopt, "/tmp", "/tmp"},
        {std::nullopt, "file:///home/u/a%20b/%C3%A7a",
         "/home/u/a b/\xc3\xa7"
         "a"},
        {std::nullopt, "file://host/home/u/100%", "/home/u/100%"},
        {std::nullopt, "file://host", "host"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        events::Block b = block("A");
        if (c.foreground_cwd) b.foreground = process("zsh", *c.foreground_cwd);
        b.pwd = c.pwd;
        EXPECT_EQ(restore::start_directory(b), c.expected) << c.pwd.value_or("(none)");
    }
}

TEST_F(RestoreTest, ABurstOfChangesIsSavedOnceAndFlushSavesTheRest) {
    auto saver = std::make_shared<restore::Saver>(path_, terminals_);
    asio::io_context io;
    asio::co_spawn(io, saver->run(), asio::detached);
    io.poll();  // subscribed; nothing written at start
    EXPECT_FALSE(fs::exists(path_));

    auto label = [&](const std::string& text) {
        ASSERT_TRUE(
            terminals_->command({events::Command::Label{"default", std::nullopt, text}}).ok());
    };
    // The context is not running during the loop, so all hundred changes are waiting when the
    // saver next gets a turn.
    for (int i = 0; i < 100; ++i)
        label("burst " + std::to_string(i));
    std::thread runner([&] { io.run_for(1500ms); });
    runner.join();
    ASSERT_TRUE(fs::exists(path_));
    auto saved = events::parse_session_map(*posix::read_file(path_));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->at("default").label, "burst 99");
    struct stat first {};
    ::stat(path_.c_str(), &first);
    // A context that ran out of work stays stopped, and `run_for` would return at once without
    // this call.
    io.restart();
    io.run_for(1500ms);
    struct stat later {};
    ::stat(path_.c_str(), &later);
    // A save that puts a new file in place changes the inode number, so an equal number means the
    // file was not replaced.
    EXPECT_EQ(first.st_ino, later.st_ino) << "written again without a change";

    // A change the task has not saved yet is written by flush.
    label("last words");
    // The context is not run after the last label, so only this call can have written it.
    saver->flush();
    EXPECT_EQ(events::parse_session_map(*posix::read_file(path_))->at("default").label,
              "last words");
}

}  // namespace
