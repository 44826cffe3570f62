// Counters of main-thread traffic kept while TERVIX_PROFILE_STATS is "1":
// main-queue hops per delegate callback, and main-thread terminal-lock
// acquisitions per call site.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "tervix/core/threads/locked.h"

namespace tervix {

// Counts per name, reported as a two-column Markdown table, highest count
// first.
class ProfilingNameCounter {
  public:
    ProfilingNameCounter(const ProfilingNameCounter&) = delete;
    ProfilingNameCounter& operator=(const ProfilingNameCounter&) = delete;

    void record(std::string_view name);
    // The empty text when nothing was counted.
    std::string report() const;
    void reset();

  protected:
    explicit ProfilingNameCounter(std::string_view header) : header_(header) {}

  private:
    std::string_view header_;
    Locked<std::map<std::string, std::int64_t, std::less<>>> counts_;
};

class ProfilingHopCounter : public ProfilingNameCounter {
  public:
    ProfilingHopCounter();
    static ProfilingHopCounter& shared();
};

class ProfilingLockCallers : public ProfilingNameCounter {
  public:
    ProfilingLockCallers();
    static ProfilingLockCallers& shared();

    // What an operation a host may call on the main thread does before it
    // takes a terminal lock: counts its declared name, e.g. "clearSearch()",
    // when statistics are on and the caller is the main thread.
    static void recordIfMainThread(std::string_view operation);
};

}  // namespace tervix
