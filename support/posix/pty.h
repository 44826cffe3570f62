// Pseudo-terminals: opening a master/slave pair, the window size and the
// foreground process group as seen from the master.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/posix/fd.h"
#include "support/result.h"

namespace posix {

struct WindowSize {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;

    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// Both ends are close-on-exec; a spawned program gets the slave on its standard
// streams only (support/posix/spawn.h). The master is blocking.
struct PtyPair {
    Fd master;
    Fd slave;
};

// A new pair whose window is `size` (pixel sizes 0).
Result<PtyPair> open_pty(WindowSize size);

// The window's size in pixels, as programs that draw images read it.
struct PixelSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// Pixel sizes are set to 0 unless given. Works on either end.
Result<void> set_window_size(int fd, WindowSize size);
Result<void> set_window_size(int fd, WindowSize size, PixelSize pixels);
Result<WindowSize> window_size(int fd);

// The terminal's foreground process group read on the master; none when there
// is no foreground group or the query fails.
std::optional<pid_t> foreground_group(int master);

// Writes all of `data`, retrying partial writes and interruptions.
Result<void> write_all(int fd, const void* data, std::size_t size);

// Writes what a non-blocking descriptor takes now and drops it from the front
// of `bytes`; stops when the descriptor is full. False on a write error.
bool write_available(int fd, std::string_view& bytes);

// Puts the descriptor's open file, and so every duplicate of it, in
// non-blocking mode: reads and writes that would wait fail with EAGAIN.
Result<void> set_non_blocking(int fd);

}  // namespace posix
