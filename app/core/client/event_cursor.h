// Where the client stands in the daemon's event stream: the daemon instance
// followed and the sequence of the last event (or snapshot) applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app {

struct EventCursor {
    std::optional<std::string> instance;  // none until the first snapshot
    std::uint64_t sequence = 0;

    // Whether an event of `eventInstance` numbered `eventSequence` is the very
    // next one of the followed stream.
    bool follows(const std::string& eventInstance, std::uint64_t eventSequence) const {
        return instance && *instance == eventInstance && eventSequence == sequence + 1;
    }
};

}  // namespace app
