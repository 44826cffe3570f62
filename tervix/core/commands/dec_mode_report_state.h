// The value a DECRQM reply gives for a mode.
#pragma once

#include <cstdint>

namespace tervix {

enum class DECModeReportState : std::uint8_t {
    notRecognized = 0,
    set = 1,
    reset = 2,
    permanentlySet = 3,
    permanentlyReset = 4,
};

constexpr DECModeReportState decModeReportState(bool on) {
    return on ? DECModeReportState::set : DECModeReportState::reset;
}

}  // namespace tervix
