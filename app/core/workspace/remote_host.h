// A remote host reached over SSH: the host of a remote workspace and the
// element of the daemon's host lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/client/json_value.h"
#include "support/json/value.h"
#include "support/result.h"

namespace app {

struct RemoteHost {
    std::string id;
    std::string label;
    std::string hostname;
    std::optional<std::string> user;  // none: the SSH default
    std::int64_t port = 0;

    // A Kali Linux virtual machine on the local virtualisation network.
    bool isKali() const;
    // The form sent in "hosts.add", "hosts.update" and "create_session":
    // "user" is always present, null when absent.
    JSONValue wire() const;

    static Result<RemoteHost> read(const json::Value& value);
    json::Value toJson() const;

    friend bool operator==(const RemoteHost&, const RemoteHost&) = default;
};

}  // namespace app
