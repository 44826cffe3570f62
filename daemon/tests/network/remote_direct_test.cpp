// The direct route of a remote pane: a far host whose address is in the
// tailnet's range and known to the Tailscale tool is reached on port 7297,
// where a real far daemon listens with --extra-listen tailnet://, and no ssh
// runs at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "daemon/tests/network/listener_callers.h"
#include "daemon/tests/network/remote_pane.h"
#include "support/json/writer.h"

namespace {

using remote_test::FarHost;
using remote_test::notice;
using remote_test::Pane;
namespace fs = std::filesystem;

// The far machine's tailnet address, on this namespace's loopback.
constexpr const char* kFarAddress = "100.64.0.2";

// The far node as its Tailscale tool sees it: owned by ann, who is also the
// caller (a connection from the far node's own address is that node's).
constexpr const char* kFarStatus = R"({"Self":{"ID":"nFAR","UserID":7,"Online":true,
    "TailscaleIPs":["100.64.0.2"]},"User":{"7":{"LoginName":"ann@example.com"}}})";
constexpr const char* kFarWhois = R"({"Node":{"StableID":"nFAR","Name":"far.tail1234.ts.net.",
    "User":7},"UserProfile":{"LoginName":"ann@example.com"}})";

TEST_F(FarHost, ATailnetHostIsReachedDirectlyWithoutSsh) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string state = dir_ + "/tailscale";
    fs::create_directories(state);
    std::ofstream(state + "/status.json") << kFarStatus;
    std::ofstream(state + "/whois-" + std::string(kFarAddress) + ".json") << kFarWhois;
    network_test::install_fake_tailscale("/usr/local/bin/tailscale", state, 0);
    {
        // The far daemon runs for the account "far", which its hello_ok names.
        harness::Daemon far(harness::Daemon::Options{.args = {"--extra-listen", "tailnet://:7297"},
                                                     .env = {"USER=far"}});
        ASSERT_EQ(far.stderr_text(), "orvane-daemon listening on tailnet 100.64.0.2:7297\n");
        harness::Daemon daemon(harness::Daemon::Options{.env = local_env()});
        Pane pane(daemon, {"--", std::string("far@") + kFarAddress});
        // The far daemon runs as root here: its shell is root's.
        ASSERT_TRUE(pane.wait_for("# ")) << pane.seen();
        pane.type("echo $((6*7))\r");
        EXPECT_TRUE(pane.wait_for("42\r\n")) << pane.seen();
        EXPECT_TRUE(log_lines().empty()) << "ssh ran";

        // The far daemon admitted the pane as the tailnet caller whois named.
        auto observer = far.connect();
        ASSERT_TRUE(observer.hello().ok());
        EXPECT_EQ(
            json::write(network_test::network_principal(observer)),
            R"({"kind":"tailnet","login":"ann@example.com","node":"far.tail1234.ts.net","tags":null})");
        // The client asked the tool whether it knows the address; the far
        // daemon asked who was calling.
        const std::string calls = network_test::file_text(state + "/calls");
        EXPECT_NE(calls.find("1 whois 100.64.0.2\n"), std::string::npos) << calls;
        EXPECT_NE(calls.find("1 whois --json 100.64.0.2\n"), std::string::npos) << calls;

        // A hello_ok naming another account is no connection: the pane goes
        // the ssh way, which finds no sshd on that address, and falls back.
        Pane other(daemon, {"--", std::string("root@") + kFarAddress});
        EXPECT_TRUE(
            other.wait_for(notice("Remote daemon unavailable; using plain SSH. This session "
                                  "will not survive a dropped connection.")))
            << other.seen();
        EXPECT_FALSE(log_lines().empty());
        for (const auto& line : log_lines())
            EXPECT_NE(line.find("|root@100.64.0.2"), std::string::npos) << line;
        pane.kill();
    }
    fs::remove("/usr/local/bin/tailscale");
}

}  // namespace
