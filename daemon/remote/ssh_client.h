// The system's SSH client as the daemon runs it for remote hosts.
//
// Every batch run uses one argument set: no terminal, no questions asked
// (BatchMode), a 10-second connect time-out, keep-alives every 15 seconds
// with at most 3 missed, the host's destination arguments, and one remote
// command "sh -c '<script>'". The child's standard streams stay open as pipes
// (the far command's input and output travel over them) and ORVANE_SOCKET is
// not passed on, so the far side never sees this daemon's socket.
#pragma once

#include <string>
#include <vector>

#include "support/posix/piped_child.h"
#include "support/result.h"

namespace remote {

// ORVANE_SSH when it is set and valid UTF-8, else "/usr/bin/ssh".
std::string ssh_program();

// The argument vector of a batch run, program first.
std::vector<std::string> ssh_arguments(const std::vector<std::string>& destination,
                                       const std::string& script);

// Starts a batch run; fails with the system's reason when ssh cannot start.
// Without `pipe_stderr` ssh's messages go to the null device, so a caller
// that only reads the far command's output never has to drain them.
Result<posix::PipedChild> ssh(const std::vector<std::string>& destination,
                              const std::string& script, bool pipe_stderr = true);

}  // namespace remote
