/*
 * Finds the uid behind a connection from what the kernel records, not from what the caller sends.
 * For TCP it sends one sock_diag netlink request and reads one reply; for a unix socket it reads
 * the peer credentials. Both look-ups give nullopt on failure, which is not uid 0, so test for a
 * value before comparing.
 */
#include "daemon/network/peer_uid.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "support/posix/fd.h"

namespace listener {

namespace {

// The address bytes as inet_diag wants them (network order, IPv4 in the
// first word).
void copy_address(const SocketAddress& from, __be32 (&to)[4]) {
    // An IPv4 address fills only the first word, so the other three must be zero. Every family but
    // AF_INET is read as IPv6, so the caller has to check the family first.
    std::memset(to, 0, sizeof to);
    if (from.family() == AF_INET)
        std::memcpy(to, &reinterpret_cast<const sockaddr_in*>(&from.storage)->sin_addr, 4);
    else
        std::memcpy(to, &reinterpret_cast<const sockaddr_in6*>(&from.storage)->sin6_addr, 16);
}

}  // namespace

std::optional<uid_t> tcp_peer_uid(const SocketAddress& peer, const SocketAddress& local) {
    if (peer.family() != local.family() || (peer.family() != AF_INET && peer.family() != AF_INET6))
        return std::nullopt;
    posix::Fd sock(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!sock) return std::nullopt;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without a dump flag this asks for one socket with exactly these addresses and ports.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = static_cast<__u8>(peer.family());
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // The socket sought is the caller's, so its end is the source: for a caller on port 50000 that
    // reached port 7297, sport is 50000 and dport 7297. The other way round would find the
    // daemon's own socket and uid.
    message.request.id.idiag_sport = htons(peer.port());
    message.request.id.idiag_dport = htons(local.port());
    copy_address(peer, message.request.id.idiag_src);
    copy_address(local, message.request.id.idiag_dst);
    message.request.id.idiag_if = 0;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(sock.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof message))
        return std::nullopt;

    alignas(nlmsghdr) char reply[8192];
    ssize_t n;
    do {
        n = ::recv(sock.get(), reply, sizeof reply, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    // One socket answers an exact look-up; anything else is an error or none.
    const auto* h = reinterpret_cast<const nlmsghdr*>(reply);
    // n comes first because the header may be read only once that many bytes have arrived. A
    // kernel error has another message type and so ends here as none.
    if (static_cast<std::size_t>(n) < sizeof(nlmsghdr) ||
        h->nlmsg_len > static_cast<std::size_t>(n) || h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    return static_cast<uid_t>(found->idiag_uid);
}

std::optional<uid_t> unix_peer_uid(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel recorded these when the connection was made, so a later change of uid in the peer
    // does not show.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

bool trusted_local_uid(uid_t uid) {
    return uid == 0 || uid == ::geteuid();
}

}  // namespace listener
