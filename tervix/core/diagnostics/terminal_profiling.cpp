/*
 * Forwards a host's requests to the process-wide sample store and the two shared counters, holding
 * no state of its own.
 */
#include "tervix/core/diagnostics/terminal_profiling.h"

#include "tervix/core/diagnostics/profiling_counters.h"

namespace tervix {

bool TerminalProfiling::isRecording() {
    return ProfilingStats::enabled();
}

// The three stores are emptied one after another under separate locks, so something recorded
// meanwhile may survive in one and not in another.
void TerminalProfiling::reset() {
    ProfilingStats::shared().reset();
    ProfilingHopCounter::shared().reset();
    ProfilingLockCallers::shared().reset();
}

std::vector<IntervalSummary> TerminalProfiling::summaries() {
    return ProfilingStats::shared().summaries();
}

std::string TerminalProfiling::report() {
    // Takes a fresh snapshot on each call; pass rows already fetched to the other overload to keep
    // table and rows consistent.
    return report(summaries());
}

std::string TerminalProfiling::report(std::span<const IntervalSummary> rows) {
    return ProfilingStats::report(rows);
}

std::string TerminalProfiling::hopReport() {
    return ProfilingHopCounter::shared().report();
}

std::string TerminalProfiling::lockCallerReport() {
    return ProfilingLockCallers::shared().report();
}

}  // namespace tervix
