// Remote panes end to end: a local daemon runs `orvane-daemon remote` in a
// pane bound to the far host of remote_fixture.h, which the client reaches
// through the real ssh and sshd, installing the build there first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "daemon/remote/remote_build.h"
#include "daemon/tests/network/remote_pane.h"
#include "support/base64.h"
#include "support/json/writer.h"

namespace {

using namespace std::chrono_literals;
using remote_test::count;
using remote_test::far_blocks;
using remote_test::FarHost;
using remote_test::foreground_name;
using remote_test::notice;
using remote_test::Pane;
namespace fs = std::filesystem;

TEST_F(FarHost, AFreshHostGetsTheBuildAndRunsTheShell) {
    ASSERT_FALSE(HasFatalFailure());
    harness::Daemon daemon(harness::Daemon::Options{.env = local_env()});
    Pane pane(daemon, destination());
    ASSERT_FALSE(pane.terminal().empty());

    ASSERT_TRUE(pane.wait_for("$ ")) << pane.seen();
    const std::string platform =
        "Linux " +
        std::string(build_folder() == "x86_64-unknown-linux-musl" ? "x86_64" : "aarch64");
    EXPECT_EQ(count(pane.seen(),
                    notice("Installing the Orvane daemon on this host (" + platform + ")\u2026")),
              1u)
        << pane.seen();

    // The copy is the local build, byte for byte, executable in a private folder.
    const auto local = posix::read_file(build_);
    const auto far = posix::read_file(far_install() / "orvane-daemon");
    ASSERT_TRUE(local && far);
    EXPECT_EQ(far->size(), local->size());
    EXPECT_EQ(remote::posix_cksum(*far), remote::posix_cksum(*local));
    struct stat st {};
    ASSERT_EQ(::stat((far_install() / "orvane-daemon").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat(far_install().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(far_install()), fs::directory_iterator()), 2)
        << "the binary and the socket, no temporary file";

    // Every ssh call: the fixed options, "--" just before the target, no socket.
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u) << "probe, upload, probe";
    for (const auto& line : lines) {
        EXPECT_TRUE(
            line.starts_with("socket=0|-T|-o|BatchMode=yes|-o|ConnectTimeout=10|-o|"
                             "ServerAliveInterval=15|-o|ServerAliveCountMax=3|-p|2298|--|"
                             "far@127.0.0.1|sh -c '"))
            << line;
    }
    EXPECT_EQ(count(lines[1], "cksum"), 1u);

    pane.type("echo $((6*7))\r");
    EXPECT_TRUE(pane.wait_for("\r\n42\r\n")) << pane.seen();

    // The far foreground program reaches the local snapshot, also from a
    // working directory of 4,000 bytes.
    const std::string step(199, 'd');
    std::string deep = far_home_.string();
    while (deep.size() < 4000)
        deep += "/" + step;
    pane.type("i=0; while [ $i -lt 20 ]; do mkdir " + step + " && cd " + step +
              "; i=$((i+1)); done; sleep 30\r");
    EXPECT_TRUE(pane.block_becomes([](const json::Value& b) {
        return foreground_name(b) == "sleep";
    })) << pane.seen();
    const auto with_cwd = pane.block();
    ASSERT_TRUE(with_cwd);
    const std::string cwd = with_cwd->find("foreground")->find("cwd")->as_string();
    EXPECT_TRUE(deep.starts_with(cwd) && cwd.size() > 2000) << cwd.size();
    EXPECT_EQ(pane.seen().find("7501"), std::string::npos) << "a report reached the pane";
    pane.type("\x03");

    // The far shell's exit status becomes the pane's; the far block is closed.
    pane.type("exit 3\r");
    EXPECT_TRUE(pane.block_becomes([](const json::Value& b) {
        const json::Value* running = b.find("running");
        const json::Value* code = b.find("exit_code");
        return running && !running->as_bool() && code && code->is_integer() && code->as_i64() == 3;
    })) << pane.seen();
    auto blocks = far_blocks(far_socket());
    ASSERT_TRUE(blocks);
    EXPECT_TRUE(blocks->as_object().empty()) << json::write(*blocks);
}

TEST_F(FarHost, ADroppedLinkReconnectsWithNothingLostOrRepeated) {
    ASSERT_FALSE(HasFatalFailure());
    harness::Daemon daemon(harness::Daemon::Options{.env = local_env()});
    Pane pane(daemon, destination());
    ASSERT_TRUE(pane.wait_for("$ ")) << pane.seen();

    // The far program writes while the link is down: killing ssh drops the
    // link, and the next connection is held back 3 s by the wrapper.
    std::ofstream(dir_ + "/slow").close();
    pane.type("sleep 1; seq -s ' ' 1 2000; echo DONE\r");
    ASSERT_TRUE(pane.wait_for("DONE\r\n"));  // the echo of the typed line
    const pid_t ssh = std::stoi(network_test::file_text(dir_ + "/bridge.pid"));
    ASSERT_EQ(::kill(ssh, SIGKILL), 0);

    ASSERT_TRUE(pane.wait_for(notice("Connection lost; reconnecting\u2026"))) << pane.seen();
    ASSERT_TRUE(pane.wait_for(notice("Reconnected."))) << pane.seen();
    fs::remove(dir_ + "/slow");
    ASSERT_TRUE(pane.wait_for("DONE\r\n", 2)) << pane.seen();
    const std::string& seen = pane.seen();
    EXPECT_LT(seen.find(notice("Connection lost; reconnecting\u2026")), seen.find("1 2 3 4 "));
    EXPECT_EQ(count(seen, "1 2 3 4 "), 1u);
    EXPECT_EQ(count(seen, " 1999 2000\r\n"), 1u);
    // In order: nothing of the run is missing between its ends.
    std::string run;
    for (int i = 1; i <= 2000; ++i)
        run += std::to_string(i) + (i < 2000 ? " " : "\r\n");
    EXPECT_NE(seen.find(run), std::string::npos);

    // Resizes reach the far side.
    pane.resize(101, 31);
    std::this_thread::sleep_for(500ms);
    pane.type("stty size\r");
    EXPECT_TRUE(pane.wait_for("\r\n31 101\r\n")) << pane.seen();

    // Closing the pane closes the far block and ends the client with 129.
    pane.kill();
    EXPECT_TRUE(pane.block_becomes([](const json::Value& b) {
        const json::Value* running = b.find("running");
        const json::Value* code = b.find("exit_code");
        return running && !running->as_bool() && code && code->is_integer() &&
               code->as_i64() == 129;
    }));
    const auto blocks = far_blocks(far_socket());
    ASSERT_TRUE(blocks);
    EXPECT_TRUE(blocks->as_object().empty()) << json::write(*blocks);
}

// When no far daemon can be used the pane says why and becomes a plain
// interactive ssh session.
TEST_F(FarHost, WithoutAFarDaemonThePaneFallsBackToPlainSsh) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string platform =
        "Linux " +
        std::string(build_folder() == "x86_64-unknown-linux-musl" ? "x86_64" : "aarch64");
    struct Case {
        const char* name;
        bool builds;    // the local builds folder holds this machine's build
        bool truncate;  // the upload is cut short
        bool silent;    // the far daemon never answers the probe (30 s)
        std::string reason;
    };
    const Case cases[] = {
        {"no build for the far machine", false, false, false,
         "No Orvane daemon build for " + platform},
        {"a truncated upload", true, true, false, "Installing the remote daemon failed"},
        {"a probe that gets no answer", true, false, true, "Remote daemon unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ + "/ssh.log");
        if (c.truncate) std::ofstream(dir_ + "/truncate").close();
        if (c.silent) std::ofstream(dir_ + "/silent").close();
        std::vector<std::string> env = local_env();
        if (!c.builds) env[1] = "ORVANE_REMOTE_BINARIES=" + dir_ + "/no-builds";
        harness::Daemon daemon(harness::Daemon::Options{.env = env});
        Pane pane(daemon, destination());
        ASSERT_TRUE(pane.wait_for(notice(c.reason + "; using plain SSH. This session will not "
                                                    "survive a dropped connection.")))
            << pane.seen();
        ASSERT_TRUE(pane.wait_for("$ ")) << pane.seen();
        pane.type("echo $((6*7))\r");
        EXPECT_TRUE(pane.wait_for("\r\n42\r\n")) << pane.seen();
        const auto lines = log_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "socket=0|-tt|-p|2298|--|far@127.0.0.1");
        if (c.truncate) {
            // Neither the binary nor a temporary file is left.
            EXPECT_TRUE(fs::is_directory(far_install()));
            EXPECT_EQ(
                std::distance(fs::directory_iterator(far_install()), fs::directory_iterator()), 0);
        }
        pane.type("exit 5\r");
        EXPECT_TRUE(pane.block_becomes([](const json::Value& b) {
            const json::Value* code = b.find("exit_code");
            return code && code->is_integer() && code->as_i64() == 5;
        })) << pane.seen();
        fs::remove(dir_ + "/truncate");
        fs::remove(dir_ + "/silent");
    }
}

}  // namespace
