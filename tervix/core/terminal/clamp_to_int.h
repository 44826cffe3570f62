// A 64-bit count or position narrowed to an int, held at an int's limits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tervix {

inline int clampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

}  // namespace tervix
