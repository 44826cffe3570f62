/*
 * Starts a program on a fresh pseudo-terminal and answers questions about a terminal by its
 * descriptor, keeping no state between calls. forkAndExec opens the terminal pair, sizes it,
 * spawns the child on the slave end and hands back the master, which the other calls can then
 * take. Failures come back as values: a Result, an ioctl status or an empty optional.
 */
#include "tervix/host/pseudo_terminal_helpers.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "support/posix/pty.h"
#include "support/posix/spawn.h"

namespace tervix {

Result<PtyChild> PseudoTerminalHelpers::forkAndExec(
    const std::string& executable, const std::vector<std::string>& args,
    const std::vector<std::string>& env, const std::optional<std::string>& currentDirectory,
    const winsize& desiredWindowSize) {
    auto pair = posix::open_pty({desiredWindowSize.ws_col, desiredWindowSize.ws_row});
    if (!pair) return pair.error();
    // Set before the spawn, so the program finds the full size, pixels included, from its first
    // query; open_pty was given only columns and rows.
    ORVANE_TRY(posix::set_window_size(
        pair->master.get(), {desiredWindowSize.ws_col, desiredWindowSize.ws_row},
        {desiredWindowSize.ws_xpixel, desiredWindowSize.ws_ypixel}));
    posix::SpawnRequest request;
    request.executable = executable;
    request.argv = args;
    request.env = env;
    request.cwd = currentDirectory;
    request.exec_failure_exits_127 = true;
    auto child = posix::spawn_on_pty(request, pair->slave.get());
    if (!child) return child.error();
    return PtyChild{std::move(*child), std::move(pair->master)};
}

int PseudoTerminalHelpers::setWinSize(int masterPtyDescriptor, const winsize& windowSize) {
    return ::ioctl(masterPtyDescriptor, TIOCSWINSZ, &windowSize);
}

std::pair<int, int> PseudoTerminalHelpers::availableBytes(int fd) {
    int size = 0;
    const int status = ::ioctl(fd, FIONREAD, &size);
    return {status, status == 0 ? size : 0};
}

std::optional<ByteSet> PseudoTerminalHelpers::terminalControlBytesForPaste(
    int masterPtyDescriptor) {
    if (masterPtyDescriptor < 0) return std::nullopt;
    termios settings{};
    if (::tcgetattr(masterPtyDescriptor, &settings) != 0) return std::nullopt;
    const long disabled = ::fpathconf(masterPtyDescriptor, _PC_VDISABLE);
    // The characters the line discipline acts on as input; Linux has no
    // delayed-suspend or status character.
    static constexpr int indices[] = {VEOF,     VEOL,  VERASE, VINTR,    VKILL,
                                      VQUIT,    VSTART, VSTOP, VSUSP,    VDISCARD,
                                      VEOL2,    VLNEXT, VREPRINT, VWERASE};
    ByteSet bytes;
    for (const int index : indices) {
        if (index >= NCCS) continue;
        const unsigned char c = settings.c_cc[index];
        if (c == 0) continue;
        // fpathconf gives -1 when it has no value, and the range check keeps that from turning
        // into 255 in the cast.
        if (disabled >= 0 && disabled < 256 && c == static_cast<unsigned char>(disabled)) continue;
        // With VINTR at 0x03, bit 3 is set; a function remapped to a printable key such as 'x'
        // (0x78) is left out.
        if (c < 0x20 || c == 0x7F) bytes.set(c);
    }
    return bytes;
}

}  // namespace tervix
