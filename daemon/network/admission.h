// Who may come in over the tailnet and Serve listeners, judged by what
// Tailscale says about the caller, and the principal that describes an
// admitted caller to the rest of the daemon.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "support/json/value.h"

namespace listener {

inline constexpr std::string_view kCannotIdentify = "Tailscale cannot identify this caller";
inline constexpr std::string_view kOnlyOwner =
    "only this machine's Tailscale owner may connect; start the daemon with "
    "--tailnet-allow-identified to admit others";
inline constexpr std::string_view kServeDidNotIdentify =
    "Tailscale Serve did not identify this caller; tagged devices must use the tailnet:// "
    "listener";

// Either the admitted caller's principal or the reason for the 403.
struct Admission {
    std::variant<json::Value, std::string> outcome;

    bool admitted() const { return outcome.index() == 0; }
    const json::Value& principal() const { return std::get<0>(outcome); }
    const std::string& reason() const { return std::get<1>(outcome); }
};

// A tailnet caller, from its whois record (null when the look-up gave
// nothing) and this machine's "Self" record of the status taken at start.
Admission admit(const json::Value& whois, const json::Value& self, bool allow_identified);

// A caller of the Serve socket, named by Serve's identity header.
Admission admit_serve(const std::optional<std::string>& login,
                      const std::optional<std::string>& owner_login, bool allow_identified);

// The login of this machine's Tailscale owner, from the whole status; none
// for a tagged machine or one without a user.
std::optional<std::string> owner_login(const json::Value& status);

// True when the whois record names this very node (the same stable id).
bool is_this_node(const json::Value& whois, const json::Value& self);

json::Value anonymous_principal();

}  // namespace listener
