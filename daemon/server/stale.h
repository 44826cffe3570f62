// Process-wide facts about the running daemon, captured once at start-up:
// the identity of its executable file, behind the "stale" flag clients use to
// see that the daemon on disk was replaced, and the start time.
#pragma once

#include <cstdint>
#include <optional>

namespace startup {

struct ExeIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_seconds = 0;
    std::uint32_t mtime_nanoseconds = 0;
    friend bool operator==(const ExeIdentity&, const ExeIdentity&) = default;
};

// The running executable's identity now, or none when it cannot be read.
std::optional<ExeIdentity> exe_identity();

// Records the executable's identity and the start time; later calls do nothing.
void capture();

// True once the executable file differs from the one captured at start-up
// (or can no longer be read); false before capture and when the identity was
// unreadable at start.
bool stale();

// Whole seconds since the Unix epoch at capture; 0 before capture.
std::uint64_t started_at();

}  // namespace startup
