// Callers of the extra listeners for the tests in their own namespaces: TCP
// connections from a chosen address of this namespace's loopback, unix
// connections, and the handshake read back byte for byte.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "daemon/tests/daemon_harness.h"
#include "support/json/json.h"

namespace network_test {

inline constexpr std::string_view kSwitched =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: orvane\r\nConnection: Upgrade\r\n\r\n";
inline constexpr std::string_view kUpgradeRequired =
    "HTTP/1.1 426 Upgrade Required\r\nUpgrade: orvane\r\nConnection: close\r\n"
    "Content-Length: 0\r\n\r\n";
inline constexpr std::string_view kHead =
    "GET /orvane HTTP/1.1\r\nHost: box.tail1234.ts.net:7297\r\nConnection: Upgrade\r\n"
    "Upgrade: orvane\r\n\r\n";

// A frame holding `payload`, as the daemon protocol writes it.
inline std::string frame(std::string_view payload) {
    std::string out(4, '\0');
    const auto n = static_cast<std::uint32_t>(payload.size());
    out[0] = static_cast<char>(n >> 24);
    out[1] = static_cast<char>(n >> 16);
    out[2] = static_cast<char>(n >> 8);
    out[3] = static_cast<char>(n);
    out += payload;
    return out;
}

// A blocking TCP connection to `to`:`port` from `from` (IPv4 or IPv6, any
// port); -1 on failure.
inline int dial(const std::string& from, const std::string& to, std::uint16_t port) {
    const bool v6 = to.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_storage source{}, target{};
    socklen_t length;
    if (v6) {
        auto* s = reinterpret_cast<sockaddr_in6*>(&source);
        auto* t = reinterpret_cast<sockaddr_in6*>(&target);
        s->sin6_family = t->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, from.c_str(), &s->sin6_addr);
        ::inet_pton(AF_INET6, to.c_str(), &t->sin6_addr);
        t->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        auto* s = reinterpret_cast<sockaddr_in*>(&source);
        auto* t = reinterpret_cast<sockaddr_in*>(&target);
        s->sin_family = t->sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &s->sin_addr);
        ::inet_pton(AF_INET, to.c_str(), &t->sin_addr);
        t->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), length) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline int dial_unix(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// What arrives until the peer closes, or until `n` bytes came, or `limit`.
inline std::string receive(int fd, std::size_t n = SIZE_MAX,
                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (got.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t r = ::recv(fd, buffer, std::min(sizeof buffer, n - got.size()), 0);
        if (r <= 0) break;
        got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
}

// True when the peer has closed (reading gives the end) right now.
inline bool closed_now(int fd) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// The 403 as the daemon writes it for `reason`.
inline std::string forbidden_bytes(std::string_view reason, std::size_t content_length) {
    return "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(content_length) + "\r\nConnection: close\r\n\r\n" + std::string(reason) +
           "\n";
}

// The principal of the only client of the snapshot whose principal is set.
inline json::Value network_principal(harness::Client& client) {
    if (!client.send_payload(R"({"type":"events.snapshot","id":9})").ok()) return json::Value();
    auto reply = client.receive_type("events.snapshot");
    if (!reply.ok()) return json::Value();
    for (const auto& c : reply->find("snapshot")->find("clients")->as_object()) {
        if (!c.value.find("principal")->is_null()) return *c.value.find("principal");
    }
    return json::Value();
}

// What a shell command prints, run through /bin/sh.
inline std::string shell_output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

}  // namespace network_test
