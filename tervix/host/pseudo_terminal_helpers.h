// Stateless pseudo-terminal primitives for running a program inside this
// process: start it on a new terminal, size the window, count what is
// waiting, and ask which control bytes the line discipline acts on.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/posix/child_process.h"
#include "support/posix/fd.h"
#include "support/result.h"
#include "tervix/core/clipboard/terminal_paste_controls.h"

namespace tervix {

// A program started on its own pseudo-terminal: the unreaped child and the
// master end (close-on-exec).
struct PtyChild {
    posix::ChildProcess child;
    posix::Fd master;
};

struct PseudoTerminalHelpers {
    // Starts `executable` (a path: there is no PATH search) with `args` as its
    // whole argument vector and `env` as its whole environment, as the leader
    // of a new session on a new terminal of `windowSize`. The child gets
    // default signal dispositions and an empty mask; a working directory that
    // cannot be entered is skipped, and a program that cannot be executed ends
    // with status 127. An error only when a step in this process fails.
    static Result<PtyChild> forkAndExec(const std::string& executable,
                                        const std::vector<std::string>& args,
                                        const std::vector<std::string>& env,
                                        const std::optional<std::string>& currentDirectory,
                                        const winsize& desiredWindowSize);

    // TIOCSWINSZ; 0, or -1 with errno.
    static int setWinSize(int masterPtyDescriptor, const winsize& windowSize);

    // FIONREAD: the call's result and the bytes readable now (0 on failure).
    static std::pair<int, int> availableBytes(int fd);

    // The C0 bytes and DEL that the line discipline currently treats as
    // control characters; none for a negative descriptor or unreadable
    // settings.
    static std::optional<ByteSet> terminalControlBytesForPaste(int masterPtyDescriptor);
};

}  // namespace tervix
