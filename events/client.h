// A connected client of the daemon, as the dispatcher registers it and as
// snapshots and client events show it.
#pragma once

#include <string>

#include "support/json/value.h"

namespace events {

// A client's description of itself. Every client the dispatcher registers
// gets the defaults below, and nothing changes them later.
struct ClientInfo {
    std::string kind = "ipc";
    std::string name = "IPC client";
    std::string platform = "unknown";
    std::string version = "unknown";

    friend bool operator==(const ClientInfo&, const ClientInfo&) = default;
};

struct Client {
    std::string client_id;  // "client-" and the sequence of its client_joined event
    ClientInfo info;
    // The identity the connection was admitted under, exactly as its handler
    // passed it.
    json::Value principal;
    // The dispatcher stores milliseconds since the Unix epoch at registration.
    json::Value connected_at;

    friend bool operator==(const Client&, const Client&) = default;
};

// Value forms, keys ascending: {"kind", "name", "platform", "version"} and
// {"client_id", "connected_at", "info", "principal"}.
json::Value to_value(const ClientInfo& info);
json::Value to_value(const Client& client);

}  // namespace events
