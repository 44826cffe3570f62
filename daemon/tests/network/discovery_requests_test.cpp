// "hosts.tailnet" over a connection, with the fake Tailscale tool of this
// test's own namespace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "daemon/tests/in_process_server.h"
#include "daemon/tests/network/test_namespace.h"
#include "support/json/writer.h"

namespace {

namespace fs = std::filesystem;
using testing_server::InProcessServer;
using testing_server::object;

constexpr const char* kTool = "/usr/local/bin/tailscale";

class DiscoveryRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        network_test::expect_own_namespaces();
        if (HasFatalFailure()) return;
        fs::create_directories(state_);
        fs::copy_file(ORVANE_DAEMON_TEST_FIXTURES "/tailscale-status.json", state_ + "/status.json",
                      fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        fs::remove(kTool);
        fs::remove_all(state_);
    }

    const std::string state_ = "/opt/fake-tailscale-requests";
};

TEST_F(DiscoveryRequests, TailnetListsThePeers) {
    ASSERT_FALSE(HasFatalFailure());
    network_test::install_fake_tailscale(kTool, state_, 0);
    InProcessServer server;
    auto client = server.connect();
    ASSERT_TRUE(client.hello(2).ok());
    ASSERT_TRUE(client.send_payload(R"({"type":"hosts.tailnet","id":4})").ok());
    auto reply = client.receive(std::chrono::seconds(30));
    ASSERT_TRUE(reply.ok()) << reply.message();
    EXPECT_EQ(*reply->find("type"), json::Value("hosts.tailnet"));
    EXPECT_EQ(*reply->find("id"), json::Value(4u));
    const auto& list = reply->find("hosts")->as_array();
    ASSERT_EQ(list.size(), 5u) << json::write(*reply);
    EXPECT_EQ(list[1],
              object({{"hostname", "100.64.0.10"},
                      {"id", "build2.tail1234.ts.net"},
                      {"label", "build"},
                      {"port", 22u},
                      {"user", json::Value()}}));
}

// A stuck tool holds only a discovery thread: terminal messages on another
// connection are answered meanwhile, and the request ends with an empty list.
TEST_F(DiscoveryRequests, AStuckToolDelaysNothingElse) {
    ASSERT_FALSE(HasFatalFailure());
    network_test::install_fake_tailscale(kTool, state_, 0, /*hang=*/true);
    InProcessServer server;
    // More stuck requests than discovery threads (a connection's requests
    // are answered in turn, so one connection each).
    std::vector<harness::Client> askers;
    for (int id = 1; id <= 5; ++id) {
        askers.push_back(server.connect());
        ASSERT_TRUE(askers.back().hello(2).ok());
        ASSERT_TRUE(askers.back()
                        .send_payload(R"({"type":"hosts.tailnet","id":)" + std::to_string(id) + "}")
                        .ok());
    }
    auto other = server.connect();
    ASSERT_TRUE(other.hello(2).ok());
    ASSERT_TRUE(other.send_payload(R"({"type":"ping","id":9})").ok());
    // The ping's answer comes while the tool still sleeps: its calls log shows
    // no "slept" line yet, and the discovery replies have not come.
    auto pong = other.receive();
    ASSERT_TRUE(pong.ok()) << pong.message();
    EXPECT_EQ(*pong, object({{"id", 9u}, {"type", "pong"}}));
    EXPECT_EQ(network_test::file_text(state_ + "/calls").find("slept"), std::string::npos);

    for (auto& asker : askers) {
        auto reply = asker.receive(std::chrono::seconds(60));
        ASSERT_TRUE(reply.ok()) << reply.message();
        EXPECT_EQ(*reply->find("type"), json::Value("hosts.tailnet"));
        EXPECT_EQ(*reply->find("hosts"), json::Value(json::Array{}));
    }
    EXPECT_EQ(network_test::other_live_processes(), std::vector<std::string>{});
}

}  // namespace
