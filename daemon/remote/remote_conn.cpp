/*
 * Gets a framed stream to a far daemon by one of two routes, each ending in the same test: the
 * reply to a hello frame must be hello_ok. open() runs a probe script through ssh, and the first
 * four bytes that come back decide whether a frame or the text marker follows. For the direct
 * route, tailnet_ip() chooses an address, and open_direct() connects to it, upgrades an HTTP
 * request and then says hello. Both hand back a Conn that owns the reader, with whatever it has
 * buffered, and the writer.
 */
#include "daemon/remote/remote_conn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "daemon/network/tailscale_tool.h"
#include "daemon/protocol/frame_codec.h"
#include "daemon/remote/ssh_client.h"
#include "support/json/utf8.h"
#include "support/white_space.h"

namespace remote {
namespace {

// Must match the text echoed by probe_script(). Its first four bytes, "orva", read as a frame
// length would be about 1.87 billion, far above the frame limit, so no valid frame header can be
// taken for the marker.
constexpr std::string_view kNeedMarker = "orvane-need ";
constexpr std::size_t kHeadLimit = 8192;

Open unavailable(posix::PipedChild& child) {
    // The kill comes first, so that the wait is not left to an ssh that is still running.
    child.kill_group();
    (void)child.process().wait();
    return Open{Open::Unavailable{}};
}

bool is_tailnet_v4(const in_addr& a) {
    const std::uint32_t ip = ntohl(a.s_addr);
    return (ip & 0xffc00000u) == 0x64400000u;  // 100.64.0.0/10
}

bool is_tailnet_v6(const in6_addr& a) {
    static constexpr unsigned char prefix[6] = {0xfd, 0x7a, 0x11, 0x5c, 0xa1, 0xe0};
    return std::memcmp(a.s6_addr, prefix, sizeof prefix) == 0;  // fd7a:115c:a1e0::/48
}

// A TCP connection within kConnectLimit, blocking again once made.
posix::Fd connect_within(const Direct& target) {
    // Non-blocking from the start, so that connect() returns at once and poll() can bound the
    // wait.
    posix::Fd fd(::socket(target.addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target.addr), target.addr_len) !=
        0) {
        if (errno != EINPROGRESS) return {};
        pollfd p{fd.get(), POLLOUT, 0};
        const int limit = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(kConnectLimit).count());
        int ready;
        do {
            ready = ::poll(&p, 1, limit);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) return {};
        // Being writable only means that the attempt is over; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            return {};
    }
    // Later code relies on blocking calls: write_all() treats EAGAIN as a failure, so a socket
    // left non-blocking would break off as soon as its send buffer was full.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
    return fd;
}

bool set_timeouts(int fd) {
    timeval tv{};
    // A receive that runs out shows up in Reader::fill() as "timed out"; a send that runs out
    // makes write_all() fail.
    tv.tv_sec = kDirectIoTimeout.count();
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

bool is_hello_ok(const json::Value& reply) {
    const json::Value* type = reply.find("type");
    return type && type->is_string() && type->as_string() == "hello_ok";
}

}  // namespace

// "me@box" gives account "me" and host "box", and "a@b@c" gives "a" and "b@c". Without an "@"
// there is no account, whereas "@box" gives an empty one. An empty list gives an empty host.
Target split_target(const std::vector<std::string>& destination) {
    const std::string last = destination.empty() ? std::string() : destination.back();
    const auto at = last.find('@');
    if (at == std::string::npos) return Target{std::nullopt, last};
    return Target{last.substr(0, at), last.substr(at + 1)};
}

void stop_child(Conn& conn) {
    // A direct connection has no child, so there is nothing to stop.
    if (!conn.child) return;
    conn.child->kill_group();
    (void)conn.child->process().wait();
}

json::Value hello_frame() {
    return json::Value(json::Object{
        {"id", json::Value(0u)}, {"protocol", json::Value(2u)}, {"type", json::Value("hello")}});
}

std::string probe_script(std::string_view build_id) {
    // exec replaces the far shell, so the echo is not reached once the bridge has started; it
    // answers for a host without an executable copy under this build id.
    std::string script = "d=\"$HOME/.orvane/";
    script += build_id;
    script +=
        "\"; [ -x \"$d/orvane-daemon\" ] && exec \"$d/orvane-daemon\" bridge --socket "
        "\"$d/daemon.sock\"; echo \"orvane-need $(uname -sm)\"";
    return script;
}

Open open(const std::vector<std::string>& destination, std::string_view build_id) {
    auto started = ssh(destination, probe_script(build_id), /*pipe_stderr=*/false);
    if (!started) return Open{Open::Unavailable{}};
    posix::PipedChild child = std::move(*started);
    auto reader = std::make_unique<Reader>(std::move(child.out()));
    // One fixed instant covers all the probe's reads together, not each read anew.
    reader->set_deadline(std::chrono::steady_clock::now() + kProbeLimit);
    // The hello goes out before it is known what runs on the far side. Its result is ignored
    // because the read that follows settles the outcome.
    posix::Fd writer = std::move(child.in());

    (void)write_frame(writer.get(), hello_frame());

    unsigned char first[4];
    if (!reader->read_exact(reinterpret_cast<char*>(first), 4)) return unavailable(child);
    if (std::memcmp(first, kNeedMarker.data(), 4) == 0) {
        // The first four bytes are already consumed, so the line is put together again: "orva"
        // plus "ne-need Linux x86_64" yields the platform "Linux x86_64".
        std::string line(reinterpret_cast<const char*>(first), 4);
        std::string rest = reader->read_line(kHeadLimit);
        // Dropping a rest that is not UTF-8 leaves just "orva", which fails the full marker test
        // below and ends as Unavailable.
        if (!json::is_valid_utf8(rest)) rest.clear();
        line += rest;
        // The marker was printed last: ssh ends by itself, unless it hangs.
        reader.reset();
        writer.reset();
        // The result is not needed, as the answer is already in hand; the wait only gives ssh time
        // to finish.
        auto ended = child.wait_within(kProbeLimit);
        (void)ended;
        if (!std::string_view(line).starts_with(kNeedMarker)) return Open{Open::Unavailable{}};
        return Open{Open::Need{std::string(
            support::trim_white_space(std::string_view(line).substr(kNeedMarker.size())))}};
    }
    // Stray text from a login script also lands here. "Welc", for example, reads as a length of
    // about 1.47 billion, which read_body() refuses.
    auto reply = read_body(*reader, first);
    if (!reply || !is_hello_ok(*reply)) return unavailable(child);
    // The deadline was for the probe alone. Left in place, it would make reads of the running
    // session fail 30 seconds after the probe began.
    reader->set_deadline(std::nullopt);
    Conn conn{std::move(reader), std::move(writer), std::move(child)};
    return Open{Open::Ready{std::move(conn)}};
}

std::optional<Direct> tailnet_ip(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    // The family stays unspecified, so IPv4 and IPv6 addresses both come back; fixing the socket
    // type avoids getting each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), "0", &hints, &found) != 0) return std::nullopt;
    std::optional<Direct> chosen;
    for (addrinfo* ai = found; ai && !chosen; ai = ai->ai_next) {
        Direct direct;
        char text[INET6_ADDRSTRLEN] = {};
        if (ai->ai_family == AF_INET) {
            // Works on a copy, so the port can be set without touching the resolver's list.
            auto a = *reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            if (!is_tailnet_v4(a.sin_addr)) continue;
            a.sin_port = htons(port);
            std::memcpy(&direct.addr, &a, sizeof a);
            direct.addr_len = sizeof a;
            ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        } else if (ai->ai_family == AF_INET6) {
            auto a = *reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            if (!is_tailnet_v6(a.sin6_addr)) continue;
            a.sin6_port = htons(port);
            std::memcpy(&direct.addr, &a, sizeof a);
            direct.addr_len = sizeof a;
            ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        } else {
            continue;
        }
        if (hosts::tailscale({"whois", text})) chosen = direct;
    }
    ::freeaddrinfo(found);
    return chosen;
}

// Spaces, colons and line breaks are refused, so an account cannot end or split its header line.
// The empty account passes.
bool suitable_account(std::string_view account) {
    for (unsigned char c : account) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string upgrade_head(std::string_view host, const std::optional<std::string>& account) {
    std::string head = "GET /orvane HTTP/1.1\r\nHost: ";
    head += host;
    head += "\r\nConnection: Upgrade\r\nUpgrade: orvane\r\n";
    // An unsuitable account is left out rather than failing the request. open_direct() still
    // compares it with the user in the reply.
    if (account && suitable_account(*account)) {
        head += "Orvane-Account: ";
        head += *account;
        head += "\r\n";
    }
    head += "\r\n";
    return head;
}

std::optional<Conn> open_direct(const Direct& target, const std::string& host,
                                const std::optional<std::string>& account) {
    posix::Fd socket = connect_within(target);
    if (!socket) return std::nullopt;
    if (!set_timeouts(socket.get())) return std::nullopt;
    // Tailscale Serve's endpoint needs TLS, which the client does not speak:
    // the attempt only makes the connection.
    if (target.serve) return std::nullopt;
    // Reader and writer each own a descriptor for the same socket. The time-outs set above belong
    // to the socket, so they hold for both.
    posix::Fd second(::fcntl(socket.get(), F_DUPFD_CLOEXEC, 0));
    if (!second) return std::nullopt;
    auto reader = std::make_unique<Reader>(std::move(second));
    if (!write_all(socket.get(), upgrade_head(host, account))) return std::nullopt;

    // One budget for the status line and all headers: after the 34 bytes of "HTTP/1.1 101
    // Switching Protocols" and its line ending, 8158 remain.
    std::size_t allowance = kHeadLimit;
    std::string status = reader->read_line(allowance);
    // read_line() also returns what it has on end of stream, time-out or limit, so a missing line
    // feed marks an incomplete line.
    if (status.empty() || status.back() != '\n') return std::nullopt;
    allowance -= status.size();
    if (status.size() < 13 || !status.starts_with("HTTP/1.1 101 ")) return std::nullopt;
    for (;;) {
        if (allowance == 0) return std::nullopt;
        std::string line = reader->read_line(allowance);
        if (line.empty() || line.back() != '\n') return std::nullopt;
        allowance -= line.size();
        // The blank line ends the head. Bytes buffered after it stay in the reader and are taken
        // as the start of the first frame.
        if (support::trim_white_space_end(line).empty()) break;
    }
    if (!write_frame(socket.get(), hello_frame())) return std::nullopt;
    auto reply = read_frame(*reader);
    if (!reply || !is_hello_ok(*reply)) return std::nullopt;
    // A reply that names no user, or a different one, is refused, so the pane does not end up
    // under an account other than the one asked for.
    if (account) {
        const json::Value* user = reply->find("user");
        if (!user || !user->is_string() || user->as_string() != *account) return std::nullopt;
    }
    return Conn{std::move(reader), std::move(socket), std::nullopt};
}

}  // namespace remote
