#include "app/core/client/daemon_restart.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "app/core/client/daemon_peer.h"
#include "support/os_error.h"
#include "support/posix/fd.h"

namespace app {

Result<void> stopDaemonAt(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return fail("the daemon's socket path is too long");
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);

    posix::Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return fail("cannot make a socket: " + support::os_error_text(errno), errno);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail("no daemon at " + socketPath + ": " + support::os_error_text(errno), errno);
    if (auto peer = checkDaemonPeer(socket.get(), socketPath); !peer) return peer.error();

    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
        return fail("cannot tell which process serves " + socketPath);
    posix::Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, peer.pid, 0)));
    if (!pidfd) return fail("the daemon has already gone: " + support::os_error_text(errno), errno);
    // The pid was read before the pidfd was opened: only while the connection
    // still stands is the daemon alive, so the pidfd is its own and not that
    // of a process that took the pid over.
    pollfd check{socket.get(), POLLIN, 0};
    if (::poll(&check, 1, 0) < 0 || (check.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return fail("the daemon has already gone");
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0) != 0)
        return fail("cannot stop the daemon: " + support::os_error_text(errno), errno);
    return {};
}

}  // namespace app
