// What a host reads of the package's profiling: whether statistics are kept,
// their reports as Markdown tables, and a reset.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tervix/core/diagnostics/profiling_stats.h"

namespace tervix {

class TerminalProfiling {
  public:
    TerminalProfiling() = delete;

    // TERVIX_PROFILE_STATS is "1".
    static bool isRecording();
    // Empties the sample store and both counters.
    static void reset();
    static std::vector<IntervalSummary> summaries();
    static std::string report();
    static std::string report(std::span<const IntervalSummary> summaries);
    static std::string hopReport();
    static std::string lockCallerReport();
};

}  // namespace tervix
