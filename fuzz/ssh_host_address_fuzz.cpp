// The SSH host address a person types, on arbitrary text: an accepted address
// has a host and user that cannot reach ssh as an option, a port in range and
// a label, and its plain "user@host:port" form reads back to the same address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "app/core/finding/ssh_host_address.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool plainForm(std::string_view part) {
    return part.find_first_of(":@/?") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = app::SSHHostAddress::parse(text);
    if (const auto* error = std::get_if<app::SSHHostAddress::AddressError>(&parsed)) {
        check(!app::SSHHostAddress::errorDescription(*error).empty());
        return 0;
    }
    const auto& address = std::get<app::SSHHostAddress>(parsed);
    check(!address.hostname.empty() && address.hostname.front() != '-');
    check(!address.user || (!address.user->empty() && address.user->front() != '-'));
    check(address.port >= 1 && address.port <= 65535);
    check(!address.label().empty());

    if (!plainForm(address.hostname) || (address.user && !plainForm(*address.user))) return 0;
    std::string plain = address.user ? *address.user + "@" : std::string();
    plain += address.hostname + ":" + std::to_string(address.port);
    const auto again = app::SSHHostAddress::parse(plain);
    const auto* back = std::get_if<app::SSHHostAddress>(&again);
    check(back && back->hostname == address.hostname && back->user == address.user &&
          back->port == address.port);
    return 0;
}
