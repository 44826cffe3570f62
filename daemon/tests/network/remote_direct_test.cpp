// The direct route of a remote pane: a far host whose address is in the
// tailnet's range and known to the Tailscale tool is reached on port 7297
// with the listener's Upgrade, and no ssh runs at all.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "daemon/tests/network/remote_pane.h"
#include "daemon/tests/network/upgrade_splicer.h"

namespace {

using namespace std::chrono_literals;
using remote_test::FarHost;
using remote_test::kTailnetAddress;
using remote_test::notice;
using remote_test::Pane;
using remote_test::UpgradeSplicer;
namespace fs = std::filesystem;

TEST_F(FarHost, ATailnetHostIsReachedDirectlyWithoutSsh) {
    ASSERT_FALSE(HasFatalFailure());
    fs::create_directories(dir_ + "/tailscale");
    network_test::install_fake_tailscale("/usr/local/bin/tailscale", dir_ + "/tailscale", 0);
    // The far daemon runs for the account "far", which its hello_ok names.
    harness::Daemon far(harness::Daemon::Options{.env = {"USER=far"}});
    {
        UpgradeSplicer splicer(far.socket());
        harness::Daemon daemon(harness::Daemon::Options{.env = local_env()});
        Pane pane(daemon, {"--", std::string("far@") + kTailnetAddress});
        // The far daemon runs as root here: its shell is root's.
        ASSERT_TRUE(pane.wait_for("# ")) << pane.seen();
        pane.type("echo $((6*7))\r");
        EXPECT_TRUE(pane.wait_for("42\r\n")) << pane.seen();
        EXPECT_TRUE(log_lines().empty()) << "ssh ran";
        const auto heads = splicer.heads();
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_EQ(heads[0], (listener::Headers{{"host", kTailnetAddress},
                                               {"connection", "Upgrade"},
                                               {"upgrade", "orvane"},
                                               {"orvane-account", "far"}}));
        EXPECT_EQ(network_test::file_text(dir_ + "/tailscale/calls"),
                  std::string("1 whois ") + kTailnetAddress + "\n");

        // A hello_ok naming another account is no connection: the pane goes
        // the ssh way, which finds no sshd on that address, and falls back.
        Pane other(daemon, {"--", std::string("root@") + kTailnetAddress});
        EXPECT_TRUE(
            other.wait_for(notice("Remote daemon unavailable; using plain SSH. This session "
                                  "will not survive a dropped connection.")))
            << other.seen();
        EXPECT_EQ(splicer.heads().size(), 2u);
        pane.kill();
    }
    fs::remove("/usr/local/bin/tailscale");
}

}  // namespace
