// The state of the daemon's tailnet device, from its "server.status" reply.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/json/value.h"
#include "support/result.h"

namespace app {

struct TailscaleDevice {
    std::string state;  // "Running", "NeedsLogin", …
    std::optional<std::string> auth_url;
    std::optional<std::string> login;
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> tags;
    std::optional<bool> cert;
    std::optional<std::string> cert_error;
    std::optional<std::string> error;

    static Result<TailscaleDevice> read(const json::Value& value);
    json::Value toJson() const;
    friend bool operator==(const TailscaleDevice&, const TailscaleDevice&) = default;
};

}  // namespace app
