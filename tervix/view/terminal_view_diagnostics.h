// The counters one terminal view keeps, read by its host and its
// diagnostics; updated from the feeding thread and the main thread under
// their own leaf lock.
#pragma once

#include <cstdint>

#include "tervix/core/threads/locked.h"

namespace tervix {

struct TerminalViewDiagnostics {
    std::int64_t bytesFed = 0;
    std::int64_t batches = 0;
    std::int64_t mainHops = 0;
    std::int64_t draws = 0;
    std::int64_t frameTicks = 0;
};

using TerminalViewDiagnosticsBox = Locked<TerminalViewDiagnostics>;

}  // namespace tervix
