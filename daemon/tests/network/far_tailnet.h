// The far machine of the direct route, for remote pane tests and benchmarks:
// its tailnet address on this namespace's loopback, and a fake Tailscale tool
// that reports it as this node, owned by ann, who is also the caller (a
// connection from the far node's own address is that node's).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "daemon/tests/network/test_namespace.h"

namespace remote_test {

inline constexpr const char* kFarAddress = "100.64.0.2";
inline constexpr const char* kTailscaleTool = "/usr/local/bin/tailscale";

// Installs the fake tool with its state (and its log of calls) in `state`.
inline void install_far_tailscale(const std::string& state) {
    std::filesystem::create_directories(state);
    std::ofstream(state + "/status.json") << R"({"Self":{"ID":"nFAR","UserID":7,"Online":true,
        "TailscaleIPs":["100.64.0.2"]},"User":{"7":{"LoginName":"ann@example.com"}}})";
    std::ofstream(state + "/whois-" + std::string(kFarAddress) + ".json")
        << R"({"Node":{"StableID":"nFAR","Name":"far.tail1234.ts.net.","User":7},
        "UserProfile":{"LoginName":"ann@example.com"}})";
    network_test::install_fake_tailscale(kTailscaleTool, state, 0);
}

}  // namespace remote_test
