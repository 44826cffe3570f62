// The one way the daemon runs the Tailscale command-line tool.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace hosts {

// Status and whois answer at once from the local Tailscale service; a tool
// that takes longer is stuck.
inline constexpr std::chrono::milliseconds kTailscaleTimeLimit{5000};

// Runs the first installed copy of the tool with `arguments` and
// TAILSCALE_BE_CLI=1. The result is its standard output when it exited with
// status 0; none when no copy starts, or the one that started failed or ran
// past `time_limit` (its process group is then killed, and no further copy is
// tried).
std::optional<std::string> tailscale(const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds time_limit = kTailscaleTimeLimit);

}  // namespace hosts
