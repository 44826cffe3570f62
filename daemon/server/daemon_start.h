// The session daemon's start-up, from the resolved socket path to the main
// loop: the single-instance probe, the socket, signals, the start-up facts,
// the terminal table, then the loop on a multi-threaded run-time.
#pragma once

#include <span>
#include <string>

#include "support/result.h"

namespace startup {

// The process's exit status on success: 0 after the loop ended and removed
// the socket, or when another daemon already answers on the path (after
// printing the notice). `argv` is the whole command line, program name first.
Result<int> run_daemon(std::span<const std::string> argv, const std::string& socket_path);

}  // namespace startup
