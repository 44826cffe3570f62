// The short description of a workspace that a session_created event carries.
#pragma once

#include <string>

#include "support/json/value.h"

namespace events {

struct SessionInfo {
    std::string session_id;
    std::string label;

    friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

// Value form: {"label", "session_id"}.
json::Value to_value(const SessionInfo& info);

}  // namespace events
