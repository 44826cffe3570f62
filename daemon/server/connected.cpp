#include "daemon/server/connected.h"

#include <utility>

#include "daemon/terminals/owners.h"
#include "daemon/terminals/pty.h"

namespace server {

Connected::Connected(std::string client, std::shared_ptr<pty::Terminals> terminals)
    : client_(std::move(client)), terminals_(std::move(terminals)) {}

Connected::~Connected() {
    if (!terminals_) return;
    auto owned = terminals_->with_owners([&](Owners& owners) { return owners.left(client_); });
    // Each terminal the client owned passes to its most recent remaining
    // wisher (or to nobody) and is broadcast once; the lock is already free.
    for (const LeftTerminal& left : owned)
        terminals_->sized(left.terminal, left.size);
    terminals_->dispatcher().client_left(client_);
}

}  // namespace server
