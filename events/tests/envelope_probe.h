// Reading what a dispatcher published, in a form that table rows can compare.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/dispatcher.h"
#include "support/broadcast.h"
#include "support/json/writer.h"

namespace events::testing {

using Receiver = support::BroadcastReceiver<Envelope>;

// Every envelope waiting on the receiver; a lag or a closed channel fails the test.
inline std::vector<Envelope> drain(Receiver& rx) {
    std::vector<Envelope> out;
    for (;;) {
        auto got = rx.try_receive();
        if (got.status == support::ReceiveStatus::empty) return out;
        if (!got.has_item()) {
            ADD_FAILURE() << "receiver lagged or closed, missed " << got.missed;
            return out;
        }
        out.push_back(*got.item);
    }
}

// "<sequence> <name> <session>/<block> <payload>", e.g.
// "2 window_created default {"label":"Shell","window_id":"w1"}"; the session
// and block parts are left out where the event has none.
inline std::string describe(const Envelope& envelope) {
    std::string out = std::to_string(envelope.sequence) + " " + envelope.event.name();
    if (auto session = envelope.event.session_id()) {
        out += " " + std::string(*session);
        if (auto block = envelope.event.block_id()) out += "/" + std::string(*block);
    }
    json::Value value = to_value(envelope.event);
    if (const json::Value* payload = value.find("payload")) out += " " + json::write(*payload);
    return out;
}

inline std::vector<std::string> describe(const std::vector<Envelope>& envelopes) {
    std::vector<std::string> out;
    for (const Envelope& envelope : envelopes)
        out.push_back(describe(envelope));
    return out;
}

}  // namespace events::testing
