// One paired phone of the daemon's "push.list" reply.
#pragma once

#include <optional>
#include <string>

#include "support/json/value.h"
#include "support/result.h"

namespace app {

struct PushDevice {
    std::string token;
    bool sandbox = false;
    std::string name;
    std::optional<std::string> start_token;
    std::optional<std::string> activity_token;

    static Result<PushDevice> read(const json::Value& value);
    json::Value toJson() const;
};

}  // namespace app
