// The desktop app's version, the one an update feed is compared against.
#pragma once

#include <string_view>

namespace app {

inline constexpr std::string_view kAppVersion = "0.1.0";

}  // namespace app
