// The whole model at one point of the event stream: what a client starts from
// before it follows the envelopes after `sequence`.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "events/client.h"
#include "events/envelope.h"
#include "events/session.h"
#include "support/json/value.h"

namespace events {

// A deep copy, sharing nothing with the live model.
struct Snapshot {
    std::uint32_t protocol = Envelope::kProtocol;
    std::string instance;
    // The sequence of the last envelope emitted before the copy was taken.
    std::uint64_t sequence = 0;
    std::map<std::string, Session> sessions;  // by id, byte order
    std::map<std::string, Client> clients;    // by id, byte order

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Value form: {"clients", "instance", "protocol", "sequence", "sessions"}, the
// two maps as objects keyed by id ({} when empty).
json::Value to_value(const Snapshot& snapshot);

}  // namespace events
