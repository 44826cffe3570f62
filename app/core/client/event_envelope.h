// One event of the daemon's stream, as it arrives inside "events.event".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/client/json_value.h"
#include "support/json/value.h"
#include "support/result.h"

namespace app {

struct EventEnvelope {
    std::int64_t protocolVersion = 0;
    std::string instance;
    std::uint64_t sequence = 0;
    std::uint64_t timestamp = 0;  // milliseconds since the Unix epoch
    std::string category;         // "terminal", "session" or "server"
    std::optional<std::string> sessionID;
    std::optional<std::string> blockID;
    std::optional<std::string> type;
    std::optional<std::string> name;
    JSONValue payload;

    // The name the store applies the event by: "terminal.<name>" for terminal
    // events, else the event's type ("" when it has none).
    std::string eventName() const;

    static Result<EventEnvelope> read(const json::Value& value);
    Result<json::Value> toJson() const;
};

}  // namespace app
