// The one way the daemon runs the Tailscale command-line tool.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hosts {

// Runs the first installed copy of the tool with `arguments` and
// TAILSCALE_BE_CLI=1, waiting as long as it takes. The result is its standard
// output when it exited with status 0; none when no copy starts or the one
// that started failed (no further copy is tried then).
std::optional<std::string> tailscale(const std::vector<std::string>& arguments);

}  // namespace hosts
