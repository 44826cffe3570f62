// Process-wide 16-bit payload codes that cells carry (the OSC 8 hyperlink of
// a cell). Code 0 means no payload.
//
// Codes are handed out in order 1 ... lastCode; once all of them have been
// handed out, released codes are handed out again, the longest released
// first. A code is released by whoever made it when its last user goes: a
// terminal releases the codes its cells and its open link no longer use
// (Terminal::releaseUnusedPayloadCodes) and all of its codes when it is
// destroyed.
//
// How terminals learn that they should release codes: a lookup that finds
// no code raises exhaustionCount(). The terminal whose lookup failed sweeps
// its own cells at once, then every live terminal whose lock is free
// (live_terminals.h), and tries again; a terminal that was busy compares the
// count at its next feed and sweeps itself then. A terminal also sweeps
// itself whenever its set of codes has grown by half since its last sweep.
// No terminal ever waits for another terminal's lock: holding one terminal
// lock while waiting for another deadlocks as soon as two terminals run out
// together, or a host locks one terminal from inside another's delegate
// callback. Sweeping is why the print path needs no per-cell bookkeeping.
//
// Lock: the table's own lock is a leaf, held for one map or queue access;
// callers may hold their terminal lock around it, never the reverse.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace tervix {

struct TinyAtom {
    std::uint16_t code = 0;

    // The shared table; every terminal of the process stores its payloads
    // here, behind a leaf lock held for one access.
    struct State {
        std::unordered_map<std::uint16_t, std::string> map;
        std::uint16_t lastUsed = 0;
        // Released codes, oldest release first.
        std::deque<std::uint16_t> released;
    };

    // The largest code handed out (65535 never is).
    static constexpr std::uint16_t lastCode = 65534;

    // Stores the value under a code (equal values get distinct codes):
    // a fresh one while any is left, else the code released longest ago.
    // Nothing when every code is in use.
    static std::optional<TinyAtom> lookup(std::string value);
    // The same, taking the value only when a code is given, so a caller
    // can release codes and try again with it.
    static std::optional<TinyAtom> tryLookup(std::string& value);

    // How many lookups found every code in use, since the process started.
    static std::uint64_t exhaustionCount();

    // The stored value; nothing for code 0 or a released code.
    std::optional<std::string> target() const;

    static void release(std::uint16_t code);
    static void release(std::span<const std::uint16_t> codes);
    void release() const { release(code); }

    friend bool operator==(const TinyAtom&, const TinyAtom&) = default;
};

}  // namespace tervix
