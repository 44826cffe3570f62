/*
 * Resolves the socket path from the arguments, then the given environment values, keeping the
 * process environment out of the three-argument form.
 */
#include "daemon/server/socket_path.h"

#include <cstdlib>

namespace startup {

namespace {

std::optional<std::string> env(const char* name) {
    // Copied at once, since a later change of the environment may invalidate the pointer.
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

}  // namespace

std::string socket_path(std::span<const std::string> args,
                        const std::optional<std::string>& env_socket,
                        const std::optional<std::string>& home) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--socket") {
            if (i + 1 < args.size()) return args[i + 1];
            break;
        }
    }
    if (env_socket) return *env_socket;
    const std::string relative = ".orvane/daemon.sock";
    if (!home || home->empty()) return relative;
    // Both "/home/a/" and "/home/a" give "/home/a/.orvane/daemon.sock".
    if (home->back() == '/') return *home + relative;
    return *home + "/" + relative;
}

std::string socket_path(std::span<const std::string> args) {
    return socket_path(args, env("ORVANE_SOCKET"), env("HOME"));
}

}  // namespace startup
