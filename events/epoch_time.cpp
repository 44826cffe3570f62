#include "events/epoch_time.h"

#include <chrono>

namespace events {

namespace {

std::chrono::nanoseconds since_epoch() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
}

}  // namespace

std::uint64_t epoch_millis() {
    const auto ns = since_epoch().count();
    // A clock set before the epoch has no unsigned reading; 0 keeps the field valid.
    if (ns < 0) return 0;
    return static_cast<std::uint64_t>(ns) / 1'000'000;
}

std::string epoch_nanos_text() {
    const auto ns = since_epoch().count();
    if (ns < 0) return "0";
    return std::to_string(static_cast<std::uint64_t>(ns));
}

}  // namespace events
