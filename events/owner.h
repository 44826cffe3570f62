// The process taken to have set a pane's title or working directory. It only
// travels in the payloads of title and directory changes; the model keeps
// the title or directory alone.
#pragma once

#include <cstdint>
#include <string>

#include "support/json/value.h"

namespace events {

struct Owner {
    std::uint32_t pid = 0;
    std::string name;

    friend bool operator==(const Owner&, const Owner&) = default;
};

// Value form: {"name", "pid"}.
json::Value to_value(const Owner& owner);

}  // namespace events
