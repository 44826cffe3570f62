// One published event: the event with the daemon run that emitted it, its
// gap-free sequence number and its time stamp.
#pragma once

#include <cstdint>
#include <string>

#include "events/event.h"
#include "support/json/value.h"

namespace events {

struct Envelope {
    // The event stream's protocol version.
    static constexpr std::uint32_t kProtocol = 2;

    std::uint32_t protocol = kProtocol;
    std::string instance;         // the emitting daemon run
    std::uint64_t sequence = 0;   // 1 for a run's first event, then one more each
    std::uint64_t timestamp = 0;  // milliseconds since the Unix epoch
    Event event;

    friend bool operator==(const Envelope&, const Envelope&) = default;
};

// Value form: the four envelope keys and the event's own keys in one object
// (not nested), every object's keys ascending.
json::Value to_value(const Envelope& envelope);

}  // namespace events
