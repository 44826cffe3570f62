// Starting a helper program whose standard streams stay open as pipes while
// it runs (the Tailscale tool, ssh, runuser), through posix_spawn.
//
// The child starts with default signal dispositions, an empty signal mask, no
// other descriptor of this process and a process group of its own, so that
// the group can be killed with everything the child started in it. The
// parent's ends of the pipes are close-on-exec.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/posix/child_process.h"
#include "support/posix/fd.h"
#include "support/result.h"

namespace posix {

struct PipedChildRequest {
    // argv[0] names the program; without a slash it is searched on this
    // process's PATH.
    std::vector<std::string> argv;
    // The child's whole environment as "NAME=value" entries; none inherits ours.
    std::optional<std::vector<std::string>> env;
    std::optional<std::string> cwd;
    // Without a pipe, standard input reads /dev/null.
    bool pipe_stdin = true;
    // Without a pipe, standard output goes to /dev/null.
    bool pipe_stdout = true;
    // Without a pipe, standard error goes to /dev/null, or stays ours with
    // `inherit_stderr`.
    bool pipe_stderr = true;
    bool inherit_stderr = false;
};

class PipedChild {
  public:
    PipedChild(ChildProcess process, Fd in, Fd out, Fd err)
        : process_(std::move(process)), in_(std::move(in)), out_(std::move(out)),
          err_(std::move(err)) {}

    ChildProcess& process() { return process_; }
    // The parent's ends: writing end of the child's standard input, reading
    // ends of its standard output and error (each invalid when not piped).
    Fd& in() { return in_; }
    Fd& out() { return out_; }
    Fd& err() { return err_; }

    // SIGKILL to the child's whole process group; nothing once the child has
    // been reaped, since its group id may then name someone else's group.
    void kill_group();

    // Kills the group when the child has not ended within `limit` and reaps
    // the child either way. `timed_out` tells which.
    struct Ended {
        ExitStatus status;
        bool timed_out = false;
    };
    Result<Ended> wait_within(std::chrono::milliseconds limit);

  private:
    ChildProcess process_;
    Fd in_, out_, err_;
};

// Fails only when the program cannot be started ("No such file or directory
// (os error 2)").
Result<PipedChild> spawn_piped(const PipedChildRequest& request);

}  // namespace posix
