#include "events/snapshot.h"

namespace events {

json::Value to_value(const Snapshot& snapshot) {
    json::Object sessions;
    for (const auto& [id, session] : snapshot.sessions)
        sessions.append(id, to_value(session));
    json::Object clients;
    for (const auto& [id, client] : snapshot.clients)
        clients.append(id, to_value(client));

    // Keys in ascending byte order; the maps already iterate in that order.
    json::Object out;
    out.append("clients", std::move(clients));
    out.append("instance", snapshot.instance);
    out.append("protocol", snapshot.protocol);
    out.append("sequence", snapshot.sequence);
    out.append("sessions", std::move(sessions));
    return out;
}

}  // namespace events
