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

// None when "comm" or "cwd" cannot be read or is not UTF-8. Invalid UTF-8 in
// the command line becomes U+FFFD.
std::optional<ProcessInfo> read_process(pid_t pid);

}  // namespace posix
