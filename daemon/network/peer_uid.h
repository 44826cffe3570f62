// Which local account a caller on this machine is, as the kernel knows it,
// for callers whose own word cannot be trusted.
#pragma once

#include <sys/types.h>

#include <optional>

#include "daemon/network/extra_listen.h"

namespace listener {

// The owner of the TCP socket on this machine whose local end is `peer` and
// whose remote end is `local` (the other end of a connection we accepted),
// asked of the kernel through NETLINK_SOCK_DIAG; none when the kernel knows
// no such socket (the caller is on another machine) or cannot be asked.
std::optional<uid_t> tcp_peer_uid(const SocketAddress& peer, const SocketAddress& local);

// The uid of the process at the other end of a unix-domain connection
// (SO_PEERCRED); none when it cannot be read.
std::optional<uid_t> unix_peer_uid(int fd);

// Root, or the uid this process runs as.
bool trusted_local_uid(uid_t uid);

}  // namespace listener
