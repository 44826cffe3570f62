/*
 * Turns an --extra-listen value into an Anonymous, Tailnet or Serve listener, and converts between
 * text and socket addresses. parse tries the forms in a fixed order, and its failures carry a
 * message for the person who wrote the value. The address functions fill the sockaddr layout of
 * one family inside SocketAddress, and the readers look at the family before they choose a layout.
 * Nothing here opens a socket or keeps state.
 */
#include "daemon/network/extra_listen.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <optional>

#include "support/quoted_text.h"

namespace listener {

namespace {

// Digits with one optional leading "+", at most 65535.
std::optional<std::uint16_t> read_port(std::string_view text) {
    // Only one sign is dropped, so "++80" still fails the digit test, and a lone "+" becomes empty
    // and is refused.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // Wider than a port, so 65536 is read whole and refused below instead of wrapping to 0; a
    // longer run of digits that overflows shows up in ec.
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Takes the port in host order and stores it in network order; port() undoes this.
SocketAddress v4(in_addr ip, std::uint16_t port) {
    SocketAddress out;
    auto* a = reinterpret_cast<sockaddr_in*>(&out.storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    a->sin_addr = ip;
    out.length = sizeof(sockaddr_in);
    return out;
}

// The storage starts zeroed, so the flow label and scope id stay 0.
SocketAddress v6(const in6_addr& ip, std::uint16_t port) {
    SocketAddress out;
    auto* a = reinterpret_cast<sockaddr_in6*>(&out.storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    a->sin6_addr = ip;
    out.length = sizeof(sockaddr_in6);
    return out;
}

}  // namespace

std::uint16_t SocketAddress::port() const {
    if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    if (family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    // Neither IP family, for instance a zeroed address.
    return 0;
}

std::string SocketAddress::ip_text() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, text,
                    sizeof text);
    else if (family() == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, text,
                    sizeof text);
    return text;
}

std::string SocketAddress::text() const {
    const std::string port_text = std::to_string(port());
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    if (family() == AF_INET6) return "[" + ip_text() + "]:" + port_text;
    return ip_text() + ":" + port_text;
}

SocketAddress SocketAddress::from(const sockaddr* address, socklen_t length) {
    SocketAddress out;
    // A longer length would read and write past the storage, so it is cut to fit.
    if (length > sizeof out.storage) length = sizeof out.storage;
    std::memcpy(&out.storage, address, length);
    out.length = length;
    return out;
}

Result<SocketAddress> parse_ip(std::string_view text) {
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string owned(text);
    in_addr ip4{};
    if (::inet_pton(AF_INET, owned.c_str(), &ip4) == 1) return v4(ip4, 0);
    in6_addr ip6{};
    if (::inet_pton(AF_INET6, owned.c_str(), &ip6) == 1) return v6(ip6, 0);
    return fail("not an IP address");
}

Result<SocketAddress> parse_socket_address(std::string_view text) {
    // The last colon splits host from port: "[::1]:80" gives "[::1]" and "80". An unbracketed
    // "::1:80" gives host "::1", which then fails as IPv4.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return fail("not a socket address");
    const std::string_view port_text = text.substr(colon + 1);
    if (port_text.empty() || port_text.find_first_not_of("0123456789") != std::string_view::npos)
        return fail("not a socket address");
    const auto port = read_port(port_text);
    if (!port) return fail("not a socket address");
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        in6_addr ip6{};
        const std::string inner(host.substr(1, host.size() - 2));
        if (::inet_pton(AF_INET6, inner.c_str(), &ip6) == 1) return v6(ip6, *port);
        return fail("not a socket address");
    }
    in_addr ip4{};
    const std::string owned(host);
    if (::inet_pton(AF_INET, owned.c_str(), &ip4) == 1) return v4(ip4, *port);
    return fail("not a socket address");
}

Result<Listen> parse(std::string_view value) {
    // Port 0 is accepted and leaves the choice to the system. A bad port such as ":70000" falls
    // through the other forms to the final message.
    if (value.size() > 1 && value.front() == ':') {
        if (auto port = read_port(value.substr(1)))
            return Listen(Anonymous{v4(in_addr{INADDR_ANY}, *port)});
    }
    if (auto address = parse_socket_address(value); address.ok())
        return Listen(Anonymous{*address});
    constexpr std::string_view serve = "tailnet-serve://";
    if (value.size() >= serve.size() && value.starts_with(serve)) {
        const std::string_view rest = value.substr(serve.size());
        if (!rest.empty() && rest.front() == '/') return Listen(Serve{std::string(rest)});
        return fail(support::quoted(value) +
                    " needs an absolute socket path, like tailnet-serve:///run/orvane/serve.sock");
    }
    constexpr std::string_view tailnet = "tailnet://";
    if (value.starts_with(tailnet)) {
        const std::string_view rest = value.substr(tailnet.size());
        if (rest.empty() || rest == ":") return Listen(Tailnet{kTailnetPort});
        if (rest.front() == ':') {
            // Port 0 is refused here: each tailnet address is bound on its own, so each could end
            // up with a different port.
            if (auto port = read_port(rest.substr(1)); port && *port != 0)
                return Listen(Tailnet{*port});
        }
        return fail("bad port in " + support::quoted(value));
    }
    return fail("unsupported listener " + support::quoted(value) +
                "; use tailnet://:PORT, tailnet-serve:///path.sock or :PORT");
}

}  // namespace listener
