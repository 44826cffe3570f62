// Where the daemon's unix socket lives, resolved once in the daemon and
// bridge roles.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace startup {

// `args` are the arguments after the program name. The value after the first
// `--socket` wins, taken verbatim (a `--socket` that is the last argument is
// ignored); else `env_socket` when set, even empty; else ".orvane/daemon.sock"
// under `home`, relative when `home` is unset or empty.
std::string socket_path(std::span<const std::string> args,
                        const std::optional<std::string>& env_socket,
                        const std::optional<std::string>& home);

// The same with ORVANE_SOCKET and HOME from this process's environment.
std::string socket_path(std::span<const std::string> args);

}  // namespace startup
