// Starting the extra listeners of `--extra-listen` values and their accept
// loops. Start-up reports each listener on standard error, one line each;
// what happens to each accepted connection is listener_connection.h's.
#pragma once

#include <asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "daemon/network/extra_listen.h"
#include "daemon/network/listen_target.h"
#include "daemon/network/listener_connection.h"
#include "support/result.h"

namespace listener {

// Gives the executor for the next accept loop or connection (a loop of the
// run-time, dealt out in turn).
using Executors = std::function<asio::any_io_executor()>;

// Binds the value's listener or listeners and starts accepting. Blocks while
// it asks the Tailscale tool for this machine's status (tailnet and Serve
// forms). The listeners run until the process ends.
Result<void> start(const Executors& executors, Target target, const Listen& listen,
                   bool allow_identified, bool allow_anonymous);

// A Serve listener that can be stopped: stopping closes the listening socket
// (its file stays); connections already accepted go on.
class ServeListener {
  public:
    virtual ~ServeListener() = default;
    virtual void stop() = 0;
};

// Creates the Serve socket at `path` (serve_socket.h) and starts accepting.
Result<std::shared_ptr<ServeListener>> start_serve(const Executors& executors,
                                                   const std::string& path,
                                                   std::shared_ptr<OwnerCell> owner, Target target,
                                                   bool allow_identified);

// The Tailscale tool's "status --json" output, when it ran and succeeded.
std::optional<std::string> whoami();

}  // namespace listener
