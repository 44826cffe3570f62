/*
 * Tallies how often each name is recorded and renders the tallies as Markdown tables. Every access
 * to the map goes through its lock, and report formats a copy taken under it. The two derived
 * counters differ in their table header and shared instance; recordIfMainThread adds the switch
 * and thread tests that record itself does not make.
 */
#include "tervix/core/diagnostics/profiling_counters.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tervix/core/diagnostics/profiling_stats.h"
#include "tervix/core/threads/thread_tag.h"

namespace tervix {

void ProfilingNameCounter::record(std::string_view name) {
    counts_.withLock([&](auto& counts) {
        // The map's std::less<> lets a string_view be looked up without building a std::string; a
        // key is allocated when the name is new.
        auto found = counts.find(name);
        if (found == counts.end()) found = counts.emplace(std::string(name), 0).first;
        if (__builtin_add_overflow(found->second, 1, &found->second)) __builtin_trap();
    });
}

std::string ProfilingNameCounter::report() const {
    auto ordered = counts_.withLock([](const auto& map) {
        return std::vector<std::pair<std::string, std::int64_t>>(map.begin(), map.end());
    });
    if (ordered.empty()) return {};
    // The copy arrives in the map's name order, and the stable sort keeps that order among equal
    // counts.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text(header_);
    for (const auto& [name, count] : ordered) {
        text += "| `";
        text += name;
        text += "` | ";
        text += std::to_string(count);
        text += " |\n";
    }
    return text;
}

void ProfilingNameCounter::reset() {
    counts_.withLock([](auto& counts) { counts.clear(); });
}

// The base keeps a view of the header, not a copy, so the text must outlive the counter, as a
// literal does.
ProfilingHopCounter::ProfilingHopCounter()
    : ProfilingNameCounter("| Callback | Main-queue hops |\n| --- | --- |\n") {}

ProfilingHopCounter& ProfilingHopCounter::shared() {
    static ProfilingHopCounter* const instance = new ProfilingHopCounter();
    return *instance;
}

ProfilingLockCallers::ProfilingLockCallers()
    : ProfilingNameCounter("| Call site | Main-thread lock acquisitions |\n| --- | --- |\n") {}

ProfilingLockCallers& ProfilingLockCallers::shared() {
    static ProfilingLockCallers* const instance = new ProfilingLockCallers();
    return *instance;
}

void ProfilingLockCallers::recordIfMainThread(std::string_view operation) {
    if (ProfilingStats::enabled() && isMainThread()) shared().record(operation);
}

}  // namespace tervix
