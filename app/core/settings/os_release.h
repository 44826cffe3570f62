// The Linux distribution the app runs on, as /etc/os-release names it, for
// the version line of the settings window.
#pragma once

#include <string>
#include <string_view>

namespace app {

// PRETTY_NAME, else NAME and VERSION_ID, else "Linux"; values may be quoted
// as in a shell ("…" with \" \\ \$ \` escapes, or '…').
std::string distributionName(std::string_view osRelease);
// Read from /etc/os-release, else /usr/lib/os-release.
std::string runningDistribution();

}  // namespace app
