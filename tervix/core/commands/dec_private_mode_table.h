// DEC private modes (CSI ? Pm h / l) as one table of rows: set, reset,
// XTSAVE / XTRESTORE and DECRQM all read the same row of a mode.
#pragma once

#include <optional>
#include <span>

#include "tervix/core/commands/dec_mode_report_state.h"

namespace tervix {

class Terminal;

struct DecPrivateMode {
    int number = 0;
    // The mode's value; null for a mode reported by `report` alone.
    bool (*get)(const Terminal&) = nullptr;
    // Sets or resets the mode with everything that goes with it; false when
    // the terminal does not handle that value. Null: neither is handled.
    bool (*set)(Terminal&, bool on) = nullptr;
    // XTSAVE and XTRESTORE act on it.
    bool savable = false;
    // The value XTRESTORE gives a mode that was never saved; null: reset.
    bool (*initial)(const Terminal&) = nullptr;
    // A fixed DECRQM answer; none: set or reset as `get` reads (not
    // recognised without one).
    std::optional<DECModeReportState> report;

    DECModeReportState reportState(const Terminal& terminal) const {
        if (report) return *report;
        if (get) return decModeReportState(get(terminal));
        return DECModeReportState::notRecognized;
    }
};

}  // namespace tervix
