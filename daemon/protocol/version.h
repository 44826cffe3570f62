// The daemon's version, as hello_ok and --version report it.
#pragma once

#include <string_view>

namespace startup {

inline constexpr std::string_view kVersion = "0.1.0";

}  // namespace startup
