// What /proc tells about a process: the facts a terminal's foreground watcher
// reports.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace posix {

struct ProcessInfo {
    pid_t pid = 0;
    std::string name;                       // "comm", trailing white space removed
    std::string cwd;                        // target of "cwd"
    std::optional<std::string> executable;  // target of "exe", when readable UTF-8
    std::vector<std::string> argv;          // "cmdline" split at NULs, empty pieces dropped

    friend bool operator==(const ProcessInfo&, const ProcessInfo&) = default;
};

// None when "comm" or "cwd" cannot be read or is not UTF-8, or when the
// process is on its way out (its command line gone with its memory). Invalid
// UTF-8 in the command line becomes U+FFFD.
std::optional<ProcessInfo> read_process(pid_t pid);

// The same facts read into `info`, reusing its strings, and `scratch` for the
// command line: a poller that reads the same process again and again
// allocates nothing once its buffers have grown. False, with `info` left in
// an unspecified state, where read_process gives none.
bool read_process_into(pid_t pid, ProcessInfo& info, std::string& scratch);

}  // namespace posix
