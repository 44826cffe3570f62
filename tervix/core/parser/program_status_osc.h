// Program-status reports (OSC 7501) as the terminal reads them: the strict
// string rule it gives its parser, and the exact form a report must have.
#pragma once

#include <cstdint>
#include <span>

#include "tervix/core/parser/osc_string_collector.h"

namespace tervix {

// Reports have their own, smaller limit, keep their newlines and end only
// with ESC \ (or BEL or ST).
inline constexpr StrictOscStringRule kProgramStatusOscRule{"7501;", 4092};

// More than four bytes, beginning with "7501;".
inline bool isProgramStatusOsc(std::span<const std::uint8_t> osc) {
    return kProgramStatusOscRule.matches(osc);
}

}  // namespace tervix
