// Timed intervals over the package's hot paths. Everything is off unless
// TERVIX_PROFILE ("1": signposts) or TERVIX_PROFILE_STATS ("1": samples and
// counters) is set when the process starts; switched off, a timed path costs
// one flag test at each end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tervix {

// Raw values are the order of every report.
enum class ProfilingEvent : std::uint8_t {
    ioBatch = 0,
    ioParse = 1,
    lockWait = 2,
    lockHold = 3,
    frameTick = 4,
    frameRefresh = 5,
    frameDraw = 6,
    metalDrawable = 7,
    metalBuildDrawData = 8,
    metalEncode = 9,
    metalRowBuild = 10,
    rowAttributedString = 11,
    rowShape = 12,
    frameResize = 13,
};

inline constexpr int kProfilingEventCount = 14;

// The signpost name and report label, e.g. "Lock.Wait".
std::string_view name(ProfilingEvent event);
// Only the lock intervals record which kind of thread they ran on.
bool isOwnerTagged(ProfilingEvent event);
std::optional<ProfilingEvent> profilingEventFromRaw(int raw);

// The kind of thread an owner-tagged interval ran on.
enum class ProfilingOwner : std::uint8_t { main = 0, parse = 1, timer = 2, other = 3 };

inline constexpr int kProfilingOwnerCount = 4;

std::string_view name(ProfilingOwner owner);
std::optional<ProfilingOwner> profilingOwnerFromRaw(std::uint8_t raw);

// The calling thread's kind: the main thread; else what the thread marked
// itself as; else by its tag: exactly "tervix-parse" is parse, a tag
// beginning with "tervix-io-timers" is timer, anything else other.
ProfilingOwner currentProfilingOwner();
void markCurrentThread(ProfilingOwner owner);

// The three switches, each "1" exactly or off.
struct ProfilingSwitches {
    bool enabled = false;           // intervals are timed
    bool signpostsEnabled = false;  // intervals emit signposts
    bool statsEnabled = false;      // samples and counters are kept

    static ProfilingSwitches fromValues(const char* profile, const char* profileStats);
};

class Profiling {
  public:
    // Read from the environment once per process, on first use.
    static const ProfilingSwitches& switches();
    static bool enabled() { return switches().enabled; }
    static bool signpostsEnabled() { return switches().signpostsEnabled; }

    // The log category signposts are written under.
    static constexpr std::string_view kLogCategory = "IOProfile";
};

// The one argument a signpost format takes: a number for "%d", a text for
// "%{public}@".
using SignpostArgument = std::variant<std::monostate, std::int64_t, std::string_view>;

// Substitutes the argument for the format's first "%d" or "%{public}@".
std::string formatSignpost(std::string_view format, const SignpostArgument& argument);

using SignpostId = std::uint64_t;
inline constexpr SignpostId kInvalidSignpostId = 0;

// Monotonic clock in nanoseconds.
std::uint64_t profilingClockNs();

struct ProfilingInterval {
    ProfilingEvent event = ProfilingEvent::ioBatch;
    std::optional<ProfilingOwner> owner;  // only for owner-tagged events
    std::uint64_t startNs = 0;            // 0 when inactive
    SignpostId id = kInvalidSignpostId;
    bool isActive = false;  // an inactive interval does nothing when ended

    static ProfilingInterval begin(ProfilingEvent event,
                                   std::optional<ProfilingOwner> owner = std::nullopt,
                                   const char* format = nullptr,
                                   const SignpostArgument& argument = {});

    // Records the duration when statistics are on and closes the signpost
    // when signposts are on.
    void end() const { end(nullptr, {}); }
    void end(const char* format, const SignpostArgument& argument) const;
};

}  // namespace tervix
