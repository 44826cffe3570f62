/*
 * Runs the Tailscale tool from a fixed list of absolute paths, so PATH plays no part in which copy
 * is used. Each copy that exists is tried in list order until one starts, and that one's result is
 * final.
 */
#include "daemon/network/tailscale_tool.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "support/posix/subprocess.h"

extern char** environ;

namespace hosts {
namespace {

constexpr const char* kCandidates[] = {
    "/Applications/Tailscale.app/Contents/MacOS/Tailscale",
    "/opt/homebrew/bin/tailscale",
    "/usr/local/bin/tailscale",
    "/usr/bin/tailscale",
};

std::vector<std::string> environment_for_tool() {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The 17 characters include the equals sign, so only this exact variable is dropped and
        // the tool sees a single value for it.
        if (std::strncmp(*entry, "TAILSCALE_BE_CLI=", 17) != 0) env.emplace_back(*entry);
    }
    env.emplace_back("TAILSCALE_BE_CLI=1");
    return env;
}

}  // namespace

std::optional<std::string> tailscale(const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds time_limit) {
    for (const char* candidate : kCandidates) {
        struct stat st;
        // stat follows links, so a link to a regular file counts as an installed copy.
        if (::stat(candidate, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        posix::SubprocessRequest request;
        request.argv.emplace_back(candidate);
        request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
        request.env = environment_for_tool();
        request.time_limit = time_limit;
        auto ran = posix::run_subprocess(request);
        if (!ran.ok()) continue;  // this copy cannot be started: try the next
        // Another copy would ask the same question, so a failure here is the answer, and the wait
        // stays within one time limit.
        if (ran->timed_out || !ran->status.success()) return std::nullopt;
        return std::move(ran->out);
    }
    return std::nullopt;
}

}  // namespace hosts
