// Host discovery through a fake Tailscale tool at the paths the daemon
// searches (tmpfs folders of this test's own mount namespace), with names
// resolved through this namespace's /etc/hosts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "daemon/network/tailscale_tool.h"
#include "daemon/remote/host_discovery.h"
#include "daemon/tests/network/test_namespace.h"

namespace {

namespace fs = std::filesystem;
using events::RemoteHost;
using namespace std::chrono_literals;

// The search tries this path before kLocal, which the test with a failing tool depends on.
constexpr const char* kHomebrew = "/opt/homebrew/bin/tailscale";
constexpr const char* kLocal = "/usr/local/bin/tailscale";

// Each test gets a fresh state folder with the status fixture and an empty call log. No tool is
// installed here, so each test chooses the path and behaviour of its own.
class TailnetDiscovery : public ::testing::Test {
  protected:
    void SetUp() override {
        network_test::expect_own_namespaces();
        if (HasFatalFailure()) return;
        state_ = "/opt/fake-tailscale";
        fs::create_directories(state_);
        fs::copy_file(ORVANE_DAEMON_TEST_FIXTURES "/tailscale-status.json",
                      state_ + "/status.json", fs::copy_options::overwrite_existing);
        std::ofstream(state_ + "/calls").close();
    }
    void TearDown() override {
        fs::remove(kHomebrew);
        fs::remove(kLocal);
        fs::remove_all("/opt/fake-tailscale");
    }

    std::string calls() const { return network_test::file_text(state_ + "/calls"); }

    std::string state_;
};

// Fills in the two last fields, which are the same for every host expected here.
RemoteHost found(std::string id, std::string label, std::string hostname) {
    return RemoteHost{std::move(id), std::move(label), std::move(hostname), std::nullopt, 22};
}

TEST_F(TailnetDiscovery, FixtureStatusThroughTheToolAndTheResolver) {
    ASSERT_FALSE(HasFatalFailure());
    network_test::install_fake_tailscale(kLocal, state_, 0);
    {
        // The inner block closes the stream, so the line has reached the file before tailnet()
        // looks up names.
        std::ofstream etc_hosts("/etc/hosts", std::ios::app);
        etc_hosts << "100.64.0.2 resolver.tail1234.ts.net\n";
    }
    // Vectors are compared element by element, so the order of the hosts is checked too. The name
    // added to /etc/hosts is expected as the hostname, while the hosts labelled build and Build
    // are expected by address.
    EXPECT_EQ(hosts::tailnet(),
              (std::vector<RemoteHost>{
                  found("buil.tail1234.ts.net", "Buil", "buil.tail1234.ts.net"),
                  found("build2.tail1234.ts.net", "build", "100.64.0.10"),
                  found("build.tail1234.ts.net", "Build", "100.64.0.50"),
                  found("mini.tail1234.ts.net", "mini.tail1234.ts.net", "mini.tail1234.ts.net"),
                  found("resolver.tail1234.ts.net", "resolver", "resolver.tail1234.ts.net"),
              }));
    // The leading 1 is the TAILSCALE_BE_CLI value that the tool was given, and the single line
    // shows that it ran once.
    EXPECT_EQ(calls(), "1 status --json\n");
}

TEST_F(TailnetDiscovery, NoToolAnywhereGivesNothing) {
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(hosts::tailnet().empty());
    EXPECT_FALSE(hosts::tailscale({"status", "--json"}).has_value());
}

TEST_F(TailnetDiscovery, AFailingToolEndsTheSearch) {
    ASSERT_FALSE(HasFatalFailure());
    // The fake prints the full status before it exits with 1, so its exit status alone makes the
    // result empty.
    network_test::install_fake_tailscale(kHomebrew, state_, 1);
    // Would answer, but comes later in the search.
    network_test::install_fake_tailscale(kLocal, state_ + "/never", 0);
    EXPECT_TRUE(hosts::tailnet().empty());
    EXPECT_EQ(calls(), "1 status --json\n");
    EXPECT_FALSE(fs::exists(state_ + "/never/calls"));
}

TEST_F(TailnetDiscovery, AToolThatHangsIsKilledWithWhatItStarted) {
    ASSERT_FALSE(HasFatalFailure());
    // The fake logs the call before it sleeps, so the call shows in the log even though the tool
    // never finishes.
    network_test::install_fake_tailscale(kLocal, state_, 0, /*hang=*/true);
    EXPECT_TRUE(hosts::tailnet().empty());
    // The fake logs "slept" once its 60-second sleep is over: it never got there.
    EXPECT_EQ(calls(), "1 status --json\n");
    // The sleep is a child of the fake's shell. If the shell alone were killed, the sleep would
    // pass to this process, the namespace's init, and be listed here.
    EXPECT_EQ(network_test::other_live_processes(), std::vector<std::string>{});
}

TEST_F(TailnetDiscovery, WhoisAnswersFromTheToolOnlyWhenItKnowsTheAddress) {
    ASSERT_FALSE(HasFatalFailure());
    network_test::install_fake_tailscale(kLocal, state_, 0);
    std::ofstream(state_ + "/whois-100.64.0.50.json") << "{\"Node\": {}}\n";
    EXPECT_EQ(hosts::tailscale({"whois", "--json", "100.64.0.50"}), "{\"Node\": {}}\n");
    EXPECT_FALSE(hosts::tailscale({"whois", "--json", "100.64.0.99"}).has_value());
}

}  // namespace
