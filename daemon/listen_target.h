// Where the callers that an extra listener admits go. The daemon serves them
// its protocol; the login server (its own alternative, added beside this one)
// hands them to a local account. Chosen by whoever starts the listener and
// passed unchanged to every connection.
#pragma once

#include <memory>
#include <variant>

namespace pty {
class Terminals;
}

namespace listener {

struct DaemonTarget {
    std::shared_ptr<pty::Terminals> terminals;
};

using Target = std::variant<DaemonTarget>;

}  // namespace listener
