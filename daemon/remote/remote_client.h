// `orvane-daemon remote <destination…>`: the program of a pane bound to a
// far host. It connects to the far daemon (directly over the tailnet, or
// through ssh, installing this build there first when the host has none),
// runs a shell there, relays output, input and size, reports the far
// foreground program to the local daemon, survives dropped connections by
// reattaching, and ends with the far shell's exit code. When no far daemon
// can be used it becomes a plain interactive ssh session.
#pragma once

#include <string>
#include <vector>

namespace remote {

// Never returns.
[[noreturn]] void run(std::vector<std::string> arguments);

}  // namespace remote
