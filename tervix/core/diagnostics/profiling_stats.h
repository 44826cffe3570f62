// In-process statistics of timed intervals: a bounded sample store per
// (event, thread kind) and percentile reports as Markdown tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tervix/core/threads/locked.h"
#include "tervix/core/diagnostics/profiling.h"

namespace tervix {

// One report row.
struct IntervalSummary {
    std::string event;                 // the event's name
    std::optional<std::string> owner;  // present only for owner-tagged events
    std::int64_t count = 0;            // samples kept
    double p50Ms = 0;
    double p99Ms = 0;
    double p999Ms = 0;
    double maxMs = 0;
    double totalMs = 0;
    std::int64_t dropped = 0;  // samples refused because the slot was full

    friend bool operator==(const IntervalSummary&, const IntervalSummary&) = default;
};

class ProfilingStats {
  public:
    static constexpr std::size_t kSlotCount = kProfilingEventCount * kProfilingOwnerCount;
    // Past this a slot only counts what it refuses, so the store stays bounded.
    static constexpr std::size_t kMaxSamplesPerSlot = 500'000;

    ProfilingStats() = default;
    ProfilingStats(const ProfilingStats&) = delete;
    ProfilingStats& operator=(const ProfilingStats&) = delete;

    // The process's store, created on first use and never destroyed.
    static ProfilingStats& shared();
    // TERVIX_PROFILE_STATS is "1"; read once per process.
    static bool enabled() { return Profiling::switches().statsEnabled; }

    // The owner counts only for owner-tagged events.
    void record(ProfilingEvent event, std::optional<ProfilingOwner> owner,
                std::uint64_t nanoseconds);

    // Rows in event order, then thread-kind order; empty slots give none.
    std::vector<IntervalSummary> summaries() const;

    // Empties every slot, keeping its storage, and zeroes the drop counts.
    void reset();

    // The Markdown table of the rows; the empty text when there are none.
    static std::string report(std::span<const IntervalSummary> summaries);

  private:
    struct State {
        std::array<std::vector<std::uint64_t>, kSlotCount> samples;
        std::array<std::int64_t, kSlotCount> dropped{};
    };
    Locked<State> state_;
};

}  // namespace tervix
