/*
 * Keeps raw durations in nanoseconds and turns them into percentile rows and a Markdown table.
 * record files each duration under a slot computed from event and thread kind; summaries copies
 * the whole store under the lock, then sorts and reduces the copy outside it. report is a pure
 * function of the rows it is given, so a caller can format the same snapshot more than once.
 */
#include "tervix/core/diagnostics/profiling_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tervix {

namespace {

// Slots lie event by event, one per thread kind: lockHold (3) on timer (2) is 3 * 4 + 2 = 14. A
// missing owner shares slot offset 0 with main.
std::size_t slotIndex(ProfilingEvent event, std::optional<ProfilingOwner> owner) {
    const std::size_t ownerRaw = owner ? static_cast<std::size_t>(*owner) : 0;
    return static_cast<std::size_t>(event) * kProfilingOwnerCount + ownerRaw;
}

// Nearest index to `position`, halves away from zero, within the samples.
std::size_t percentileIndex(double position, std::size_t last) {
    // For four samples the median position is 3 / 2 = 1.5, which rounds to index 2, the third
    // smallest. The clamp keeps the index valid whatever the rounding gives.
    return std::min(static_cast<std::size_t>(std::round(position)), last);
}

double toMs(std::uint64_t nanoseconds) {
    return static_cast<double>(nanoseconds) / 1'000'000.0;
}

}  // namespace

ProfilingStats& ProfilingStats::shared() {
    // Never destroyed: threads may still end intervals while the process exits.
    static ProfilingStats* const instance = new ProfilingStats();
    return *instance;
}

void ProfilingStats::record(ProfilingEvent event, std::optional<ProfilingOwner> owner,
                            std::uint64_t nanoseconds) {
    // An untagged event loses its owner here, so its samples share one slot and summaries yields a
    // single row for it.
    const std::size_t slot = slotIndex(event, isOwnerTagged(event) ? owner : std::nullopt);
    state_.withLock([&](State& state) {
        auto& samples = state.samples[slot];
        // The newest samples are the ones refused: a full slot keeps its first 500,000, and its
        // percentiles describe only those.
        if (samples.size() >= kMaxSamplesPerSlot) {
            if (__builtin_add_overflow(state.dropped[slot], 1, &state.dropped[slot])) {
                __builtin_trap();
            }
            return;
        }
        samples.push_back(nanoseconds);
    });
}

std::vector<IntervalSummary> ProfilingStats::summaries() const {
    // Sorting the copy leaves the store in recording order and keeps the lock free of the sort, at
    // the price of copying every sample.
    auto copy = state_.withLock([](const State& state) { return state; });

    std::vector<IntervalSummary> rows;
    for (int eventRaw = 0; eventRaw < kProfilingEventCount; ++eventRaw) {
        const auto event = static_cast<ProfilingEvent>(eventRaw);
        for (int ownerRaw = 0; ownerRaw < kProfilingOwnerCount; ++ownerRaw) {
            const auto owner = static_cast<ProfilingOwner>(ownerRaw);
            const std::size_t slot = slotIndex(event, owner);
            auto& samples = copy.samples[slot];
            // This also guards the subtraction below, which would wrap for an empty slot.
            if (samples.empty()) continue;
            std::sort(samples.begin(), samples.end());
            const std::size_t last = samples.size() - 1;
            const double lastPosition = static_cast<double>(last);
            std::uint64_t total = 0;
            for (std::uint64_t sample : samples)
                total += sample;  // wraps, as documented

            IntervalSummary row;
            row.event = std::string(name(event));
            if (isOwnerTagged(event)) row.owner = std::string(name(owner));
            row.count = static_cast<std::int64_t>(samples.size());
            row.p50Ms = toMs(samples[percentileIndex(lastPosition / 2, last)]);
            row.p99Ms = toMs(samples[percentileIndex(lastPosition * 0.99, last)]);
            // With few samples the high percentiles fall on the maximum: for four, 3 * 0.999 =
            // 2.997 rounds to index 3, the last.
            row.p999Ms = toMs(samples[percentileIndex(lastPosition * 0.999, last)]);
            row.maxMs = toMs(samples[last]);
            row.totalMs = toMs(total);
            row.dropped = copy.dropped[slot];
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

void ProfilingStats::reset() {
    state_.withLock([](State& state) {
        for (auto& samples : state.samples)
            samples.clear();
        state.dropped.fill(0);
    });
}

std::string ProfilingStats::report(std::span<const IntervalSummary> summaries) {
    if (summaries.empty()) return {};
    std::string text =
        "| Interval | n | p50 ms | p99 ms | p999 ms | max ms | total ms |\n"
        "| --- | --- | --- | --- | --- | --- | --- |\n";
    bool first = true;
    for (const IntervalSummary& row : summaries) {
        std::string label = row.event;
        if (row.owner) label += " owner=" + *row.owner;
        if (row.dropped > 0) label += " (+" + std::to_string(row.dropped) + " dropped)";

        const char* format = "| %s | %lld | %.3f | %.3f | %.3f | %.3f | %.1f |";
        const auto count = static_cast<long long>(row.count);
        // The first call only measures, so a label of any length fits. The second may write size()
        // + 1 bytes because its terminator lands on the string's own.
        const int length = std::snprintf(nullptr, 0, format, label.c_str(), count, row.p50Ms,
                                         row.p99Ms, row.p999Ms, row.maxMs, row.totalMs);
        std::string line(static_cast<std::size_t>(length), '\0');
        std::snprintf(line.data(), line.size() + 1, format, label.c_str(), count, row.p50Ms,
                      row.p99Ms, row.p999Ms, row.maxMs, row.totalMs);
        // Newlines go between rows, so the table ends without one, unlike the counters' tables.
        if (!first) text += '\n';
        text += line;
        first = false;
    }
    return text;
}

}  // namespace tervix
