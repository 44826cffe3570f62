// Where the app finds the local daemon's socket and its executable.
#pragma once

#include <optional>
#include <string>

namespace app {

// The name of the app's folder under "Library/Application Support".
inline constexpr const char* kApplicationSupportName = "Orvane";

// `ORVANE_SOCKET` when set (used as it is, even empty or relative); else
// <home>/Library/Application Support/Orvane/daemon.sock.
std::string daemonSocketPath(const std::optional<std::string>& envSocket,
                             const std::optional<std::string>& home);
// The same from this process's environment, computed once.
const std::string& daemonSocketPath();

// `ORVANE_DAEMON` when set; else orvane-daemon beside `ownExecutable` when
// it is an executable file there; else the first one in the absolute folders
// of `envPath` (a relative or empty entry would name whatever folder the app
// was started in); else the path beside `ownExecutable`, so that the launch
// failure names where the daemon belongs.
std::string daemonExecutable(const std::optional<std::string>& envDaemon,
                             const std::string& ownExecutable,
                             const std::optional<std::string>& envPath);
// The same from this process's environment and /proc/self/exe.
std::string daemonExecutable();

}  // namespace app
