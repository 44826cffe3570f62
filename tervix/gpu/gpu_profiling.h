// The renderer's timing, closed on every path out of a scope: the package's
// profiling intervals (TERVIX_PROFILE or TERVIX_PROFILE_STATS) and the
// renderer's own signposts, written under the "MetalProfile" category when
// TERVIX_PROFILE is "1" ("begin Metal.Draw id=7", then "end ...").
// Switched off, each costs a flag test at either end.
#pragma once

#include <cstdint>
#include <string_view>

#include "tervix/core/diagnostics/profiling.h"

namespace tervix::gpu {

inline constexpr std::string_view kRendererProfileCategory = "MetalProfile";

class ScopedProfilingInterval {
  public:
    explicit ScopedProfilingInterval(ProfilingEvent event)
        : interval_(ProfilingInterval::begin(event)) {}
    ~ScopedProfilingInterval() { interval_.end(); }
    ScopedProfilingInterval(const ScopedProfilingInterval&) = delete;
    ScopedProfilingInterval& operator=(const ScopedProfilingInterval&) = delete;

  private:
    ProfilingInterval interval_;
};

class RendererSignpost {
  public:
    // name: a literal, e.g. "Metal.Draw".
    explicit RendererSignpost(std::string_view name);
    ~RendererSignpost() { end(); }
    RendererSignpost(const RendererSignpost&) = delete;
    RendererSignpost& operator=(const RendererSignpost&) = delete;

    // Ends the interval before the scope does; once.
    void end();

  private:
    std::string_view name_;
    std::uint64_t id_ = 0;  // 0: signposts are off, or ended
};

}  // namespace tervix::gpu
