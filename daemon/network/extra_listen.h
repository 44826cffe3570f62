// One `--extra-listen` value: a plain TCP socket address (anonymous
// callers), a TCP port on every Tailscale address of this machine, or a
// unix socket that Tailscale Serve forwards its callers to.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "support/result.h"

namespace listener {

inline constexpr std::uint16_t kTailnetPort = 7297;

// An IPv4 or IPv6 address with a port, in the form bind() takes.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    std::uint16_t port() const;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    // 127.0.0.1:8080, [::1]:8080 (the address compressed as RFC 5952 says).
    std::string text() const;

    static SocketAddress from(const sockaddr* address, socklen_t length);
    // The address (IPv4 dotted, IPv6 compressed, no zone) without the port.
    std::string ip_text() const;
};

struct Anonymous {
    SocketAddress address;
};
struct Tailnet {
    std::uint16_t port = kTailnetPort;
};
struct Serve {
    std::string path;  // absolute
};

using Listen = std::variant<Anonymous, Tailnet, Serve>;

// The value's listener, or the message for the person who wrote it.
Result<Listen> parse(std::string_view value);

// "1.2.3.4:80" or "[::1]:80" as an address; none for anything else.
Result<SocketAddress> parse_socket_address(std::string_view text);

// An IP address alone (either family), port 0; none for anything else.
Result<SocketAddress> parse_ip(std::string_view text);

}  // namespace listener
