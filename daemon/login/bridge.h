// The stdio bridge: joins this process's standard input and output to the
// daemon's socket, byte for byte, for programs that can only run a command
// and talk to its standard streams (ssh, the login server's hand-off). When
// no daemon answers, it starts one that ends by itself when idle.
#pragma once

#include <string>

#include "support/result.h"

namespace bridge {

// Relays until the daemon closes the connection. When standard input ends
// first, the bridge half-closes its side of the socket and keeps relaying,
// so replies to requests already sent still arrive.
Result<void> run(const std::string& socket_path);

}  // namespace bridge
