// Where the callers that an extra listener admits go. The daemon serves them
// its protocol; the login server hands them to a local account. Chosen by whoever starts the listener and
// passed unchanged to every connection.
#pragma once

#include <memory>
#include <variant>

namespace pty {
class Terminals;
}

namespace login {
struct Config;
}

namespace listener {

struct DaemonTarget {
    std::shared_ptr<pty::Terminals> terminals;
};

// Shared read-only by every listener of the login server.
struct LoginTarget {
    std::shared_ptr<const login::Config> config;
};

using Target = std::variant<DaemonTarget, LoginTarget>;

}  // namespace listener
