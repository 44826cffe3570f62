/*
 * Keeps the payload strings in one locked table and hands out their codes. Lookups take a fresh or
 * released code under the lock, target copies the string out, and release queues the code for
 * reuse. Failed lookups raise an atomic counter that is read without the lock.
 */
#include "tervix/core/storage/tiny_atom.h"

#include <atomic>
#include <utility>

#include "tervix/core/threads/locked.h"

namespace tervix {
namespace {

// Created on first use and kept for the life of the process.
Locked<TinyAtom::State>& payloadTable() {
    static Locked<TinyAtom::State> table;
    return table;
}

// Read by every feed of every terminal, so kept outside the table's lock.
std::atomic<std::uint64_t> exhaustions{0};

// Under the table's lock.
void releaseLocked(TinyAtom::State& state, std::uint16_t code) {
    // Only a code that was still in the map is queued; queuing it twice would give two holders the
    // same code.
    if (code != 0 && state.map.erase(code) != 0) state.released.push_back(code);
}

}  // namespace

std::optional<TinyAtom> TinyAtom::tryLookup(std::string& value) {
    const auto atom = payloadTable().withLock([&](State& state) -> std::optional<TinyAtom> {
        std::uint16_t code = 0;
        // Stopping at lastCode keeps the increment from wrapping round to 0, which means no
        // payload.
        if (state.lastUsed < lastCode) {
            code = ++state.lastUsed;
        } else if (!state.released.empty()) {
            code = state.released.front();
            state.released.pop_front();
        } else {
            // Leaves before the move below, so the caller keeps its string for another try.
            return std::nullopt;
        }
        state.map.insert_or_assign(code, std::move(value));
        return TinyAtom{code};
    });
    if (!atom) exhaustions.fetch_add(1, std::memory_order_release);
    return atom;
}

std::optional<TinyAtom> TinyAtom::lookup(std::string value) {
    return tryLookup(value);
}

std::uint64_t TinyAtom::exhaustionCount() {
    return exhaustions.load(std::memory_order_acquire);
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
    payloadTable().withLock([code](State& state) { releaseLocked(state, code); });
}

void TinyAtom::release(std::span<const std::uint16_t> codes) {
    payloadTable().withLock([codes](State& state) {
        // One lock covers the whole list.
        for (const auto code : codes)
            releaseLocked(state, code);
    });
}

}  // namespace tervix
