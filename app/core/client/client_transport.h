// What the daemon client core asks of the outside world. The Qt adapter
// implements it on QLocalSocket and the Qt event loop; tests implement it on
// plain sockets or in memory. Results come back through the core's
// connected / received / closed / tick entry points.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "support/result.h"

namespace app {

using ConnectionId = std::uint64_t;  // 0 is no connection
using ClientClock = std::chrono::steady_clock;

class ClientTransport {
  public:
    virtual ~ClientTransport() = default;

    // Begins connecting `id` to the unix socket at `path`. The transport
    // checks the peer before it reports the connection as made.
    virtual void open(ConnectionId id, const std::string& path) = 0;
    // Queues one complete frame; errors surface as a close of the connection.
    virtual void write(ConnectionId id, const std::string& frame) = 0;
    // Ends the connection; the core no longer expects reports about it.
    virtual void close(ConnectionId id) = 0;
    // Starts the daemon; returns once it was started, not once it serves.
    virtual Result<void> launch() = 0;
    // The core wants tick() called at `deadline` (none: no timer needed).
    virtual void wakeAt(std::optional<ClientClock::time_point> deadline) = 0;
    virtual ClientClock::time_point now() const = 0;
    // Stops taking bytes off the connection until resumed, so that what the
    // daemon writes waits in the socket; a transport that cannot pause keeps
    // reading. Bytes that came with the end of the connection are reported
    // even while paused.
    virtual void pauseReading(ConnectionId /*id*/, bool /*paused*/) {}
};

}  // namespace app
