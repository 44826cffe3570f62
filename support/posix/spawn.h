// Starting a program on a pseudo-terminal.
//
// Everything the child needs (argument and environment arrays, the candidate
// paths of a PATH search, the start directory) is built before the child is
// started, vfork-style: it runs in this process's memory, while the calling
// thread waits, until it execs, so a spawn costs the same in a process with
// hundreds of threads as in a small one. The child only makes system calls:
// default disposition for every signal and an empty signal mask, a new
// session with the terminal as its controlling terminal and on descriptors
// 0-2, every other descriptor closed, the start directory, the limit of open
// files, execve. A failed chdir or exec comes back to the parent through a
// close-on-exec pipe as its errno; the failed child is reaped before spawn
// returns. A request may instead
// ask for the shell's convention, where the program is run as given and a
// failed exec ends the child with status 127.
#pragma once

#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

#include "support/posix/child_process.h"
#include "support/result.h"

namespace posix {

struct SpawnRequest {
    // argv[0] names the program; without a slash it is searched on the PATH of
    // `env` (as execvp would, "/bin:/usr/bin" when there is none).
    std::vector<std::string> argv;
    // The child's whole environment, "NAME=value" entries (see Environment).
    std::vector<std::string> env;
    // Start directory; none keeps this process's.
    std::optional<std::string> cwd;
    // The file to run, taken as a path (no PATH search); argv is then only the
    // argument vector and may be empty. None runs argv[0] as described above.
    std::optional<std::string> executable;
    // The shell's convention for failures in the child: a start directory that
    // cannot be entered is skipped, and a failed exec ends the child with
    // status 127 instead of failing the spawn.
    bool exec_failure_exits_127 = false;
    // The program's limit of open files; none keeps this process's.
    std::optional<rlimit> open_files;
};

// Starts the program as the leader of a new session on the terminal whose
// slave end is `slave`. The caller keeps `slave` and should close it once the
// program runs, so that the master reads end of input when the program and
// its descendants have let go of the terminal.
Result<ChildProcess> spawn_on_pty(const SpawnRequest& request, int slave);

}  // namespace posix
