// The direct route of a remote pane: a far host whose address is in the
// tailnet's range and known to the Tailscale tool is reached on port 7297,
// where a real far daemon listens with --extra-listen tailnet://, and no ssh
// runs at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "daemon/tests/network/far_tailnet.h"
#include "daemon/tests/network/listener_callers.h"
#include "daemon/tests/network/remote_pane.h"
#include "support/json/writer.h"

namespace {

using remote_test::FarHost;
using remote_test::kFarAddress;
using remote_test::notice;
using remote_test::Pane;
namespace fs = std::filesystem;

TEST_F(FarHost, ATailnetHostIsReachedDirectlyWithoutSsh) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string state = dir_ + "/tailscale";
    remote_test::install_far_tailscale(state);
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
    fs::remove(remote_test::kTailscaleTool);
}

}  // namespace
