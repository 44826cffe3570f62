// Stopping the daemon so that the client's reconnect starts a new one. Only
// the process on the other end of the daemon's socket is signalled: its pid
// comes from the socket's peer credentials and is held through a pidfd, so
// neither a process that merely looks like the daemon nor one that reused
// an old pid can be hit.
#pragma once

#include <string>

#include "support/result.h"

namespace app {

// Connects to `socketPath`, checks the peer as the client does, and sends it
// SIGTERM. Fails, signalling nothing, when no daemon answers there.
Result<void> stopDaemonAt(const std::string& socketPath);

}  // namespace app
