// How many cells a regional-indicator scalar (U+1F1E6 to U+1F1FF) takes.
#pragma once

#include <cstdint>

namespace tervix {

enum class RegionalIndicatorWidth : std::uint8_t {
    wide,    // two cells each, as the width table says
    narrow,  // one cell alone; a joined pair (a flag) is widened to two
};

}  // namespace tervix
