// The session daemon's main loop: accepts clients on the unix socket and
// gives each its own connection task, ends on SIGTERM or SIGINT, and with
// `--exit-when-idle` ends by itself at a tick when nothing uses it. Ending
// removes the socket file first; that removal is the loop's result.
//
// Connection tasks, terminal threads and the blocking pool are not waited
// for: they end with the process.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/signal_set.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "support/result.h"

namespace pty {
class Terminals;
}
namespace restore {
class Saver;
}

namespace startup {

class RunTime;

struct MainLoop {
    asio::local::stream_protocol::acceptor listener;
    std::string socket_path;
    std::unique_ptr<asio::signal_set> stop_signals;  // SIGTERM and SIGINT
    std::unique_ptr<asio::signal_set> hangup;  // SIGHUP: held so the daemon survives it, never read
    std::chrono::milliseconds tick;
    std::shared_ptr<pty::Terminals> terminals;
    bool exit_when_idle = false;
    // Writes the layout's last unsaved changes before the daemon ends.
    std::shared_ptr<restore::Saver> saver;
    // Deals out the loops that connections run on.
    RunTime* run_time = nullptr;
};

// Runs on a strand of the run-time's main loop; each connection gets a strand
// of its own on the next loop in turn.
asio::awaitable<Result<void>> run_main_loop(MainLoop loop);

}  // namespace startup
