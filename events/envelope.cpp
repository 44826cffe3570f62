/*
 * Flattens an envelope and its event into one JSON object, sorting last so the event's keys are
 * ordered too.
 */
#include "events/envelope.h"

namespace events {

json::Value to_value(const Envelope& envelope) {
    json::Object o;
    o.set("protocol", envelope.protocol);
    o.set("instance", envelope.instance);
    o.set("sequence", envelope.sequence);
    o.set("timestamp", envelope.timestamp);
    add_event_members(envelope.event, o);
    return json::Value(std::move(o)).sorted();
}

}  // namespace events
