// The app's one error value for the daemon link: a human-readable message the
// user sees as the failure's description. The texts below are shown as they
// are, so they are kept word for word.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace app {

using DaemonError = Error;

namespace daemon_error {
inline constexpr std::string_view kFrameTooLarge = "frame too large";
inline constexpr std::string_view kRequiresProtocol2 = "daemon requires protocol 2";
inline constexpr std::string_view kSubscriptionMissingSnapshot = "subscription reply missing snapshot";
inline constexpr std::string_view kResyncMissingSnapshot = "resync reply missing snapshot";
inline constexpr std::string_view kDisconnected = "daemon disconnected";
inline constexpr std::string_view kNotConnected = "daemon not connected";
inline constexpr std::string_view kInvalidRequest = "invalid request";
inline constexpr std::string_view kDaemonError = "daemon error";
inline constexpr std::string_view kSnapshotMissingState = "snapshot reply missing state";

inline std::string didNotAnswer(std::string_view socketPath) {
    return "orvane-daemon did not answer at " + std::string(socketPath);
}
}  // namespace daemon_error

}  // namespace app
