/*
 * Logs a begin and an end line for a named interval, matched by an id from a shared atomic
 * counter.
 */
#include "tervix/gpu/gpu_profiling.h"

#include <atomic>
#include <string>

#include "tervix/core/diagnostics/diagnostic_log.h"

namespace tervix::gpu {

namespace {

std::atomic<std::uint64_t> lastRendererSignpost{0};

void writeRendererSignpost(std::string_view phase, std::string_view name, std::uint64_t id) {
    std::string line;
    line += phase;
    line += ' ';
    line += name;
    line += " id=";
    line += std::to_string(id);
    logLine(kRendererProfileCategory, line);
}

}  // namespace

RendererSignpost::RendererSignpost(std::string_view name) : name_(name) {
    if (!Profiling::signpostsEnabled()) return;
    // fetch_add returns the value before adding, so ids start at 1 and 0 can mean "nothing to
    // end".
    id_ = lastRendererSignpost.fetch_add(1, std::memory_order_relaxed) + 1;
    writeRendererSignpost("begin", name_, id_);
}

void RendererSignpost::end() {
    if (id_ == 0) return;
    writeRendererSignpost("end", name_, id_);
    // Makes the destructor's call do nothing after an early end.
    id_ = 0;
}

}  // namespace tervix::gpu
