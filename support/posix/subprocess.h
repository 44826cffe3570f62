// Running a helper program to completion with its output captured and a time
// limit, through posix_spawn.
//
// The child starts with default signal dispositions, an empty signal mask,
// /dev/null on standard input, pipes on standard output and error, no other
// descriptor of this process, and a process group of its own, so that a child
// over its time limit is killed together with whatever it started in its group.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/posix/child_process.h"
#include "support/result.h"

namespace posix {

struct SubprocessRequest {
    // argv[0] names the program; without a slash it is searched on this
    // process's PATH.
    std::vector<std::string> argv;
    // The child's whole environment as "NAME=value" entries; none inherits ours.
    std::optional<std::vector<std::string>> env;
    std::optional<std::string> cwd;
    std::chrono::milliseconds time_limit{10000};
    // The most of each stream kept; the rest is read and dropped, so a
    // chatty child neither blocks nor fills memory.
    std::size_t max_output = SIZE_MAX;
};

struct SubprocessOutput {
    ExitStatus status;
    std::string out;
    std::string err;
    // The child was still running at the time limit and was killed (SIGKILL,
    // with its process group); `status` then shows the signal.
    bool timed_out = false;
};

// Fails only when the program cannot be started ("No such file or directory
// (os error 2)") or waiting for it fails. After the child has exited, output is
// still read until every holder of the pipes has closed them, within the same
// time limit.
Result<SubprocessOutput> run_subprocess(const SubprocessRequest& request);

}  // namespace posix
