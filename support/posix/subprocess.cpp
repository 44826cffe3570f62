/*
 * Runs a program to its end while collecting its output and error streams, within a time limit.
 * One poll loop watches both pipes and the child's pidfd, and finishes when both streams are
 * closed and the exit status is known, or when the deadline passes. A child still running at the
 * deadline is killed with its process group and then reaped for its status.
 */
#include "support/posix/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/os_error.h"
#include "support/posix/fd.h"
#include "support/posix/piped_child.h"

namespace posix {
namespace {

// Reads what is there, keeping at most `keep` bytes in all; returns false at
// end of file or on an error.
bool drain(int fd, std::string& into, std::size_t keep) {
    // Bytes beyond `keep` are read and dropped, so the child never blocks on a full pipe. With
    // keep 20000 and two full reads of 16384, the second adds 3616.
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            const std::size_t room = keep > into.size() ? keep - into.size() : 0;
            into.append(buf, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;
    }
}

}  // namespace

Result<SubprocessOutput> run_subprocess(const SubprocessRequest& request) {
    if (request.argv.empty() || request.argv[0].empty()) return support::os_error(ENOENT);

    PipedChildRequest spawn;
    spawn.argv = request.argv;
    spawn.env = request.env;
    spawn.cwd = request.cwd;
    // The child reads end of file from /dev/null instead of waiting for input.
    spawn.pipe_stdin = false;
    auto started = spawn_piped(spawn);
    if (!started) return started.error();
    PipedChild& piped = *started;
    ChildProcess& child = piped.process();
    Fd out_read = std::move(piped.out());
    Fd err_read = std::move(piped.err());

    ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err_read.get(), F_SETFL, O_NONBLOCK);
    SubprocessOutput result;
    std::optional<ExitStatus> status;
    // Counted from after the start, on a clock that changes to the system time do not move.
    const auto deadline = std::chrono::steady_clock::now() + request.time_limit;
    // The child's end alone is not enough: output may still sit in the pipes, or a descendant may
    // hold them open. In that case the loop lasts until the deadline, and the result is not marked
    // as timed out.
    while (out_read || err_read || !status) {
        // Rounded up, so that 0.3 ms left waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // poll skips negative descriptors and reports no events for them, so a reaped child needs
        // no separate array.
        pollfd fds[3] = {{out_read.get(), POLLIN, 0},
                         {err_read.get(), POLLIN, 0},
                         {status ? -1 : child.pidfd(), POLLIN, 0}};
        // Waits are cut to 60 seconds to fit poll's int; a longer limit just takes more rounds.
        const int ready =
            ::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (ready < 0 && errno != EINTR) return support::os_error(errno);
        if (ready <= 0) continue;
        if (fds[0].revents && !drain(out_read.get(), result.out, request.max_output)) out_read.reset();
        if (fds[1].revents && !drain(err_read.get(), result.err, request.max_output)) err_read.reset();
        if (fds[2].revents) {
            auto got = child.try_wait();
            if (!got) return got.error();
            status = *got;
        }
    }
    if (!status) {
        piped.kill_group();
        result.timed_out = true;
        // SIGKILL cannot be caught or ignored, so this wait is for a child already being ended.
        auto got = child.wait();
        if (!got) return got.error();
        status = *got;
    }
    result.status = *status;
    return result;
}

}  // namespace posix
