/*
 * Hands out 16-bit codes for strings kept in one process-wide table. Storing adds an entry,
 * reading copies the string out under the lock, and releasing erases it. The counter only moves
 * up, so a released code stays unknown.
 */
#include "tervix/core/tiny_atom.h"

#include <utility>

#include "tervix/core/locked.h"

namespace tervix {
namespace {

// Created on first use and kept for the life of the process.
Locked<TinyAtom::State>& payloadTable() {
    static Locked<TinyAtom::State> table;
    return table;
}

}  // namespace

std::optional<TinyAtom> TinyAtom::lookup(std::string value) {
    return payloadTable().withLock([&](State& state) -> std::optional<TinyAtom> {
        // Tested before the increment: at 65533 the call still yields 65534, then the counter
        // stays there and cannot wrap round to 0.
        if (state.lastUsed >= lastCode) return std::nullopt;
        ++state.lastUsed;
        state.map.insert_or_assign(state.lastUsed, std::move(value));
        return TinyAtom{state.lastUsed};
    });
}

std::optional<std::string> TinyAtom::target() const {
    if (code == 0) return std::nullopt;
    return payloadTable().withLock([this](const State& state) -> std::optional<std::string> {
        const auto found = state.map.find(code);
        if (found == state.map.end()) return std::nullopt;
        return found->second;
    });
}

void TinyAtom::release(std::uint16_t code) {
    if (code == 0) return;
    payloadTable().withLock([code](State& state) { state.map.erase(code); });
}

void TinyAtom::release(std::span<const std::uint16_t> codes) {
    // The whole span is erased under one lock; codes not in the table are ignored.
    payloadTable().withLock([codes](State& state) {
        for (const auto code : codes) {
            if (code != 0) state.map.erase(code);
        }
    });
}

}  // namespace tervix
