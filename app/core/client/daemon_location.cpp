/*
 * Works out where the daemon's socket and executable are. The overloads with parameters hold the
 * rules, and those without feed them this process's own values. The socket path is fixed at its
 * first use, while the executable is looked for again on each call.
 */
#include "app/core/client/daemon_location.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace app {

namespace {
// A variable set to an empty string comes back as an empty value, not nullopt, so it still counts
// as set.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

constexpr const char* kDaemonName = "orvane-daemon";

// Directories usually carry the execute bit too, so access alone would accept them. With the error
// code, a missing file gives false instead of an exception.
bool isExecutableFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// HOME, else the home directory of the account.
std::optional<std::string> homeDirectory() {
    if (auto home = env("HOME")) return home;
    std::vector<char> buf(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &found) == 0 && found) {
        // pw_dir points into buf, so it is copied before buf goes away.
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}
}  // namespace

std::string daemonSocketPath(const std::optional<std::string>& envSocket,
                             const std::optional<std::string>& home) {
    if (envSocket) return *envSocket;
    return home.value_or("") + "/Library/Application Support/" + kApplicationSupportName +
           "/daemon.sock";
}

const std::string& daemonSocketPath() {
    static const std::string path = daemonSocketPath(env("ORVANE_SOCKET"), homeDirectory());
    return path;
}

std::string daemonExecutable(const std::optional<std::string>& envDaemon,
                             const std::string& ownExecutable,
                             const std::optional<std::string>& envPath) {
    if (envDaemon) return *envDaemon;
    const std::string beside =
        (std::filesystem::path(ownExecutable).parent_path() / kDaemonName).string();
    if (isExecutableFile(beside)) return beside;
    const std::string path = envPath.value_or("");
    // For "/a:/b" (size 5) the first folder ends at 2 and the next starts at 3; that one ends at
    // 5, and start becomes 6, which ends the loop.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string folder = path.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = (std::filesystem::path(folder) / kDaemonName).string();
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return beside;
}

std::string daemonExecutable() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return daemonExecutable(env("ORVANE_DAEMON"), ec ? std::string() : self.string(),
                            env("PATH"));
}

}  // namespace app
