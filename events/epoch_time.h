// Readings of the system clock as the model stores them.
#pragma once

#include <cstdint>
#include <string>

namespace events {

// Milliseconds since the Unix epoch, whole ones; 0 when the clock reads earlier.
std::uint64_t epoch_millis();

// Nanoseconds since the Unix epoch in decimal; "0" when the clock reads earlier.
std::string epoch_nanos_text();

}  // namespace events
