/*
 * Builds the value forms of a client and its description, the latter nested under "info".
 */
#include "events/client.h"

namespace events {

json::Value to_value(const ClientInfo& info) {
    json::Object o;
    o.set("kind", info.kind);
    o.set("name", info.name);
    o.set("platform", info.platform);
    o.set("version", info.version);
    return o;
}

json::Value to_value(const Client& client) {
    json::Object o;
    o.set("client_id", client.client_id);
    o.set("connected_at", client.connected_at.sorted());
    o.set("info", to_value(client.info));
    // The principal is stored as it was handed over, so its keys are sorted here.
    o.set("principal", client.principal.sorted());
    return o;
}

}  // namespace events
