/*
 * Works out where the daemon's socket and executable are. The overloads with parameters hold the
 * rules and depend only on their arguments; those without feed them the environment, the account
 * and this process's own path.
 */
#include "app/core/daemon_location.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace app {

namespace {
// A variable that is set but empty still counts as set.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// HOME, else the home directory of the account.
std::optional<std::string> homeDirectory() {
    if (auto home = env("HOME")) return home;
    std::vector<char> buf(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 alone is not enough: an account without an entry also gives 0, with `found`
    // left null.
    if (::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &found) == 0 && found) {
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
    // Worked out once, on first use; later changes to the environment have no effect.
    static const std::string path = daemonSocketPath(env("ORVANE_SOCKET"), homeDirectory());
    return path;
}

std::string daemonExecutable(const std::optional<std::string>& envDaemon,
                             const std::string& ownExecutable) {
    if (envDaemon) return *envDaemon;
    // An app at /opt/bin/orvane gives /opt/bin/orvane-daemon.
    return (std::filesystem::path(ownExecutable).parent_path() / "orvane-daemon").string();
}

std::string daemonExecutable() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return daemonExecutable(env("ORVANE_DAEMON"), ec ? std::string() : self.string());
}

}  // namespace app
