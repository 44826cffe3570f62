/*
 * Decides whether a connected socket may be used, checking in turn the peer's user, the socket
 * file's owner, and its directory's owner and mode. The first check that fails returns a refusal
 * with the socket path and the reason.
 */
#include "app/core/client/daemon_peer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/os_error.h"

namespace app {

namespace {
Error refusal(const std::string& socketPath, const std::string& why) {
    return Error("refusing the daemon at " + socketPath + ": " + why);
}
}  // namespace

Result<void> checkDaemonPeer(int fd, const std::string& socketPath) {
    const uid_t me = ::geteuid();

    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel supplies these credentials, not the peer's own messages.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        return refusal(socketPath, "cannot read its credentials: " + support::os_error_text(errno));
    }
    if (peer.uid != me) {
        return refusal(socketPath, "it runs as another user (uid " + std::to_string(peer.uid) + ")");
    }

    struct stat socketStat {};
    // lstat does not follow a symbolic link, so a link at this path is judged by its own owner.
    if (::lstat(socketPath.c_str(), &socketStat) != 0) {
        return refusal(socketPath, support::os_error_text(errno));
    }
    if (socketStat.st_uid != me) {
        return refusal(socketPath,
                       "the socket belongs to another user (uid " +
                           std::to_string(socketStat.st_uid) + ")");
    }

    std::filesystem::path directory = std::filesystem::path(socketPath).parent_path();
    // A bare name such as "daemon.sock" has no parent path; its directory is the current one.
    if (directory.empty()) directory = ".";
    struct stat dirStat {};
    if (::stat(directory.c_str(), &dirStat) != 0) {
        return refusal(socketPath, support::os_error_text(errno));
    }
    if (dirStat.st_uid != me && dirStat.st_uid != 0) {
        return refusal(socketPath, "its directory belongs to another user (uid " +
                                       std::to_string(dirStat.st_uid) + ")");
    }
    // Mode 0755 passes; 0775 is refused for its group write bit, and 1777 is refused despite the
    // sticky bit.
    if ((dirStat.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return refusal(socketPath, "its directory " + directory.string() +
                                       " can be written by other users");
    }
    return {};
}

}  // namespace app
