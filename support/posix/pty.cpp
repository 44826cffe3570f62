/*
 * Opens a pseudo-terminal pair, reads and sets its window size, and writes to descriptors in a
 * blocking and a non-blocking style. open_pty builds the pair step by step in owning handles, so
 * an early error return closes what was opened, and it sizes the window before handing the pair
 * out. No state is kept between calls, and system call failures come back as the errno of the
 * call, except in foreground_group and write_available, which reduce them to none and false.
 */
#include "support/posix/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"

namespace posix {

Result<PtyPair> open_pty(WindowSize size) {
    PtyPair pair;
    pair.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pair.master) return support::os_error(errno);
    // The slave cannot be opened until the master is unlocked, so both calls come before either
    // way of opening it.
    if (::grantpt(pair.master.get()) != 0 || ::unlockpt(pair.master.get()) != 0) {
        return support::os_error(errno);
    }
    // TIOCGPTPEER opens the slave through the master itself, so no path lookup
    // can be raced by another process replacing /dev/pts entries.
    pair.slave.reset(::ioctl(pair.master.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
    // Kernels without TIOCGPTPEER refuse the request; the slave is then opened by its path name.
    if (!pair.slave) {
        char name[128];
        if (::ptsname_r(pair.master.get(), name, sizeof name) != 0) return support::os_error(errno);
        pair.slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!pair.slave) return support::os_error(errno);
    }
    ORVANE_TRY(set_window_size(pair.master.get(), size));
    return pair;
}

Result<void> set_window_size(int fd, WindowSize size) {
    return set_window_size(fd, size, PixelSize{});
}

Result<void> set_window_size(int fd, WindowSize size, PixelSize pixels) {
    struct winsize ws {};
    ws.ws_col = size.cols;
    ws.ws_row = size.rows;
    ws.ws_xpixel = pixels.width;
    ws.ws_ypixel = pixels.height;
    // When the size really changes, the kernel sends SIGWINCH to the terminal's foreground process
    // group.
    if (::ioctl(fd, TIOCSWINSZ, &ws) != 0) return support::os_error(errno);
    return {};
}

Result<WindowSize> window_size(int fd) {
    struct winsize ws {};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return support::os_error(errno);
    return WindowSize{ws.ws_col, ws.ws_row};
}

std::optional<pid_t> foreground_group(int master) {
    const pid_t group = ::tcgetpgrp(master);
    // Covers both -1, a failed query, and 0, no foreground group, so a caller never passes either
    // to kill(), where they address other processes.
    if (group <= 0) return std::nullopt;
    return group;
}

// On a non-blocking descriptor a full buffer ends this with EAGAIN, and the caller is not told how
// much was already written.
Result<void> write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return support::os_error(errno);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

bool write_available(int fd, std::string_view& bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            // True with bytes left means "wait until writable and call again": of 10 bytes with 4
            // taken before EAGAIN, the view keeps the last 6.
            continue;
        } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            return true;
        } else {
            return false;
        }
    }
    return true;
}

Result<void> set_non_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return support::os_error(errno);
    return {};
}

}  // namespace posix
