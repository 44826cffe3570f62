// The text a person types as an SSH destination, checked: "[user@]host[:port]"
// or "ssh://[user@]host[:port][/]". Anything else is refused with the
// sentence the host editor shows. A host or user can never start with "-", so
// it never reaches ssh as an option.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <variant>

namespace app {

struct SSHHostAddress {
    enum class AddressError { empty, useSSH, invalidHost, invalidUser, invalidPort };

    std::string hostname;
    std::optional<std::string> user;
    std::int64_t port = 22;

    // A short name: the first label of a dotted name; a dotted numeric
    // address, or a name without dots, whole.
    std::string label() const;

    static std::variant<SSHHostAddress, AddressError> parse(std::string_view text);
    static std::string errorDescription(AddressError error);
};

}  // namespace app
