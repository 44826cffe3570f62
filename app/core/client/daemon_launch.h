// Starting orvane-daemon so that it outlives the app: a new session, standard
// streams on /dev/null, no descriptor of the app inherited.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/result.h"

namespace app {

// Starts `executable --socket <socketPath>` with this process's environment
// and returns its process id; a background reaper collects it when it ends.
// Fails with "cannot launch <executable>: <the system's text>".
Result<pid_t> launchDaemon(const std::string& executable, const std::string& socketPath);

}  // namespace app
