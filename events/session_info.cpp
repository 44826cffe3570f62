/*
 * Turns a workspace description into a JSON object, setting its keys in ascending order.
 */
#include "events/session_info.h"

namespace events {

json::Value to_value(const SessionInfo& info) {
    json::Object o;
    o.set("label", info.label);
    o.set("session_id", info.session_id);
    return o;
}

}  // namespace events
