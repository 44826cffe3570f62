/*
 * Puts a listening unix socket at a path in a folder that this user owns. Folders are made and
 * checked first and a stale socket is removed; then the new one is bound, given its mode and set
 * listening inside a mkdtemp folder. The rename comes last, so what appears at the path already
 * has its mode and accepts connections.
 */
#include "daemon/network/serve_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "support/os_error.h"

namespace listener {

namespace {

namespace fs = std::filesystem;

// Each missing folder down to `folder` is made with mode 0700.
Result<void> make_folders(const fs::path& folder) {
    std::vector<fs::path> missing;
    // Walks up until something exists. A relative path ends at an empty parent, an absolute one at
    // the root, whose parent is itself.
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat st;
        if (::stat(at.c_str(), &st) == 0) break;
        if (errno != ENOENT) return support::os_error(errno);
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST means the folder appeared after the stat; whoever made it, check_private still
        // judges the last one.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return support::os_error(errno);
    }
    return {};
}

Result<void> check_private(const fs::path& folder) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link in the folder's place fails as not a
    // directory.
    if (::lstat(folder.c_str(), &st) != 0) return support::os_error(errno);
    if (!S_ISDIR(st.st_mode)) return support::os_error(ENOTDIR);
    if (st.st_uid != ::geteuid())
        return fail("refusing " + folder.string() + " for the Serve socket: another user owns it");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return fail("refusing " + folder.string() +
                    " for the Serve socket: other users may write to it");
    return {};
}

Result<sockaddr_un> unix_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed tail ends the path, so one byte must stay free: with Linux's 108-byte sun_path,
    // 107 bytes fit and 108 fail.
    if (path.size() >= sizeof address.sun_path) return support::os_error(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

}  // namespace

Result<posix::Fd> bind_serve_socket(const std::string& path) {
    const fs::path target(path);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    if (auto made = make_folders(folder); !made) return made.error();
    if (auto checked = check_private(folder); !checked) return checked.error();

    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        // A stale socket of an earlier run goes; anything else stays, and
        // binding there fails as it would in place.
        if (!S_ISSOCK(st.st_mode)) return support::os_error(EADDRINUSE);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return support::os_error(errno);
    } else if (errno != ENOENT) {
        return support::os_error(errno);
    }
    // rename does not know the sun_path limit, so without this test the socket could land at a
    // path too long to connect to.
    if (auto final_address = unix_address(path); !final_address) return final_address.error();

    std::string scratch = (folder / ".serve-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) return support::os_error(errno);
    const std::string inside = scratch + "/s";
    auto cleanup = [&] {
        ::unlink(inside.c_str());
        ::rmdir(scratch.c_str());
    };
    // The scratch path is 16 bytes longer than the folder, so it can be too long where the final
    // path fits: a folder of 92 bytes gives 108 and fails.
    auto address = unix_address(inside);
    if (!address) {
        cleanup();
        return address.error();
    }
    posix::Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) {
        const int e = errno;
        cleanup();
        return support::os_error(e);
    }
    int e = 0;
    // The chain stops at the first failure, so errno is that step's and is kept before cleanup can
    // change it. After a successful rename, cleanup finds no socket to unlink and only removes the
    // folder.
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
            0 ||
        ::chmod(inside.c_str(), 0600) != 0 || ::listen(listener.get(), SOMAXCONN) != 0 ||
        ::rename(inside.c_str(), path.c_str()) != 0)
        e = errno;
    cleanup();
    if (e != 0) return support::os_error(e);
    return listener;
}

}  // namespace listener
