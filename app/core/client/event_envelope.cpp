/*
 * Converts one daemon event between JSON and a typed record and derives the name it is applied by;
 * Msg calls both directions for its "event" key, and writing fails only when the payload cannot be
 * written.
 */
#include "app/core/client/event_envelope.h"

#include "app/core/client/wire_integer.h"
#include "support/json/struct_reader.h"

namespace app {

std::string EventEnvelope::eventName() const {
    // Category "terminal" with name "exit" gives "terminal.exit" whatever `type` holds; with no
    // name it gives "terminal.", not an empty string.
    if (category == "terminal") return "terminal." + name.value_or("");
    return type.value_or("");
}

Result<EventEnvelope> EventEnvelope::read(const json::Value& value) {
    EventEnvelope e;
    json::StructReader r("EventEnvelope");
    r.required("protocol", e.protocolVersion, readInteger<std::int64_t>);
    r.required("instance", e.instance);
    r.required("sequence", e.sequence, readInteger<std::uint64_t>);
    r.required("timestamp", e.timestamp, readInteger<std::uint64_t>);
    r.required("category", e.category);
    r.optional("session_id", e.sessionID);
    r.optional("block_id", e.blockID);
    r.optional("type", e.type);
    r.optional("name", e.name);
    // JSONValue::read returns a bare value and has no failure to report, so the lambda wraps it in
    // the Result form the reader takes.
    r.required("payload", e.payload,
               [](const json::Value& v) -> Result<JSONValue> { return JSONValue::read(v); });
    ORVANE_TRY(r.read(value));
    return e;
}

Result<json::Value> EventEnvelope::toJson() const {
    json::Object o;
    o.append("protocol", protocolVersion);
    o.append("instance", instance);
    o.append("sequence", sequence);
    o.append("timestamp", timestamp);
    o.append("category", category);
    if (sessionID) o.append("session_id", *sessionID);
    if (blockID) o.append("block_id", *blockID);
    if (type) o.append("type", *type);
    if (name) o.append("name", *name);
    auto body = payload.toJson();
    if (!body) return body.error();
    o.append("payload", std::move(body).value());
    return json::Value(std::move(o));
}

}  // namespace app
