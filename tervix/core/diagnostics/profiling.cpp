/*
 * Times named events and reports them as log lines, as statistics, or both. An interval is opened
 * by begin, which reads the clock and may write a begin line, and closed by end, which records the
 * elapsed nanoseconds and may write an end line with the same id. Two environment variables decide
 * which outputs are on, and they are read once per process. Lock events also carry the kind of
 * thread involved, which currentProfilingOwner works out.
 */
#include "tervix/core/diagnostics/profiling.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tervix/core/diagnostics/diagnostic_log.h"
#include "tervix/core/diagnostics/profiling_stats.h"
#include "tervix/core/threads/thread_tag.h"

namespace tervix {

namespace {

// Indexed by the enumerator's value, so the order must match ProfilingEvent. A missing name would
// compile and leave an empty one at the end.
constexpr std::array<std::string_view, kProfilingEventCount> kEventNames{
    "IO.Batch",     "IO.Parse",       "Lock.Wait",
    "Lock.Hold",    "Frame.Tick",     "Frame.Refresh",
    "Frame.Draw",   "Metal.Drawable", "Metal.BuildDrawData",
    "Metal.Encode", "Metal.RowBuild", "Row.AttributedString",
    "Row.Shape",    "Frame.Resize",
};

constexpr std::array<std::string_view, kProfilingOwnerCount> kOwnerNames{"main", "parse", "timer",
                                                                         "other"};

// What a thread marked itself as; kProfilingOwnerCount when unmarked.
thread_local std::uint8_t markedOwner = kProfilingOwnerCount;

std::atomic<SignpostId> lastSignpostId{kInvalidSignpostId};

// Only the exact text "1" switches something on; an unset variable, "true" or "01" counts as off.
bool isOne(const char* value) {
    return value != nullptr && std::strcmp(value, "1") == 0;
}

void emitSignpost(std::string_view phase, ProfilingEvent event, SignpostId id, const char* format,
                  const SignpostArgument& argument) {
    std::string message;
    message += phase;
    message += ' ';
    message += name(event);
    message += " id=";
    message += std::to_string(id);
    if (format != nullptr) {
        message += ' ';
        message += formatSignpost(format, argument);
    }
    logLine(Profiling::kLogCategory, message);
}

}  // namespace

std::string_view name(ProfilingEvent event) {
    return kEventNames[static_cast<std::size_t>(event)];
}

bool isOwnerTagged(ProfilingEvent event) {
    return event == ProfilingEvent::lockWait || event == ProfilingEvent::lockHold;
}

std::optional<ProfilingEvent> profilingEventFromRaw(int raw) {
    // The range check must come before the cast, since the name lookup indexes its table
    // unchecked.
    if (raw < 0 || raw >= kProfilingEventCount) return std::nullopt;
    return static_cast<ProfilingEvent>(raw);
}

std::string_view name(ProfilingOwner owner) {
    return kOwnerNames[static_cast<std::size_t>(owner)];
}

std::optional<ProfilingOwner> profilingOwnerFromRaw(std::uint8_t raw) {
    if (raw >= kProfilingOwnerCount) return std::nullopt;
    return static_cast<ProfilingOwner>(raw);
}

ProfilingOwner currentProfilingOwner() {
    // The main thread is tested first, so a mark set on it has no effect. An explicit mark then
    // wins over the thread's tag.
    if (isMainThread()) return ProfilingOwner::main;
    if (const auto marked = profilingOwnerFromRaw(markedOwner)) return *marked;
    const std::string_view tag = currentThreadTag();
    if (tag == "tervix-parse") return ProfilingOwner::parse;
    // A prefix match, so tags with a suffix count as timers too, while the parse tag must match in
    // full.
    if (tag.starts_with("tervix-io-timers")) return ProfilingOwner::timer;
    return ProfilingOwner::other;
}

void markCurrentThread(ProfilingOwner owner) {
    markedOwner = static_cast<std::uint8_t>(owner);
}

ProfilingSwitches ProfilingSwitches::fromValues(const char* profile, const char* profileStats) {
    const bool signposts = isOne(profile);
    const bool stats = isOne(profileStats);
    // Profiling as a whole is on when either output is.
    return {signposts || stats, signposts, stats};
}

const ProfilingSwitches& Profiling::switches() {
    // A function-local static is initialised once, even with several threads calling, so later
    // changes to the environment are not seen.
    static const ProfilingSwitches once = ProfilingSwitches::fromValues(
        std::getenv("TERVIX_PROFILE"), std::getenv("TERVIX_PROFILE_STATS"));
    return once;
}

std::string formatSignpost(std::string_view format, const SignpostArgument& argument) {
    static constexpr std::string_view kNumber = "%d";
    static constexpr std::string_view kText = "%{public}@";
    const std::size_t number = format.find(kNumber);
    const std::size_t text = format.find(kText);
    // npos is the largest value, so the minimum picks the earlier placeholder, or npos when there
    // is neither.
    const std::size_t at = std::min(number, text);
    if (at == std::string_view::npos) return std::string(format);
    const std::size_t width = at == number ? kNumber.size() : kText.size();

    std::string out(format.substr(0, at));
    // Only the first placeholder is replaced, by whatever the argument holds, whichever kind it
    // is: "rows %d" with 5 gives "rows 5". An argument holding neither type just removes the
    // placeholder.
    if (const auto* n = std::get_if<std::int64_t>(&argument)) {
        out += std::to_string(*n);
    } else if (const auto* s = std::get_if<std::string_view>(&argument)) {
        out += *s;
    }
    out += format.substr(at + width);
    return out;
}

std::uint64_t profilingClockNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL +
           static_cast<std::uint64_t>(now.tv_nsec);
}

ProfilingInterval ProfilingInterval::begin(ProfilingEvent event,
                                           std::optional<ProfilingOwner> owner, const char* format,
                                           const SignpostArgument& argument) {
    // When profiling is off, neither the clock nor the id counter is touched, and the false flag
    // makes end return at once.
    if (!Profiling::enabled()) return {event, std::nullopt, 0, kInvalidSignpostId, false};
    const std::uint64_t start = profilingClockNs();
    SignpostId id = kInvalidSignpostId;
    if (Profiling::signpostsEnabled()) {
        // fetch_add returns the old value, so adding 1 gives this interval its own id, and the
        // first is one above the invalid id. Relaxed order is enough because only uniqueness
        // matters.
        id = lastSignpostId.fetch_add(1, std::memory_order_relaxed) + 1;
        emitSignpost("begin", event, id, format, argument);
    }
    // The owner is kept only for the two lock events and dropped for others, whatever the caller
    // passed.
    return {event, isOwnerTagged(event) ? owner : std::nullopt, start, id, true};
}

void ProfilingInterval::end(const char* format, const SignpostArgument& argument) const {
    if (!isActive) return;
    // The elapsed time is taken before the end line is written, so that write is not counted in
    // it.
    if (ProfilingStats::enabled()) {
        ProfilingStats::shared().record(event, isOwnerTagged(event) ? owner : std::nullopt,
                                        profilingClockNs() - startNs);
    }
    if (Profiling::signpostsEnabled()) emitSignpost("end", event, id, format, argument);
}

}  // namespace tervix
