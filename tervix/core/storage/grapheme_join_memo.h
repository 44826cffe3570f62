// What the print path found the last times it joined a scalar to a cell:
// whether the cell's content and the scalar form one cluster and, when they
// do, the id of that cluster in the cell arena. Emoji sequences and marks on
// the same letters repeat line after line; with the answer remembered a
// repeated join costs one probe instead of copying, segmenting and interning
// the scalars again.
//
// An answer depends only on the cell's content (a scalar, or a cluster id
// whose scalars never change in its arena), the scalar and the kind of join,
// so it stays true for the life of the arena that owns the memo. A fresh
// arena (a snapshot copy, a compacted arena) starts with an empty memo.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "tervix/core/storage/packed_cell.h"

namespace tervix {

class GraphemeJoinMemo {
  public:
    enum class Outcome : std::uint8_t {
        unknown,
        // The scalar starts a cell of its own.
        refused,
        // The cell's cluster is as long as it may grow: the scalar is dropped.
        full,
        // One cluster: `id` when already interned, else 0.
        joined,
    };

    struct Answer {
        Outcome outcome = Outcome::unknown;
        std::uint32_t id = 0;
    };

    // Emoji sequences, keycaps and flags of a screen's worth of text, with
    // room to spare so that they rarely push each other out.
    static constexpr int slotCount = 4096;

    // The key of joining `scalar` to a cell holding a scalar or a cluster;
    // `conditional` when the join holds only if the result is one cluster.
    static std::uint64_t key(PackedCell cell, std::uint32_t scalar, bool conditional) {
        // Content 24 bits, scalar 21, tag and kind one each, and a bit that
        // no empty slot has.
        return std::uint64_t{cell.content()} | (std::uint64_t{scalar & 0x1FFFFF} << 24) |
               (std::uint64_t{cell.tag() == PackedCell::tagGrapheme} << 45) |
               (std::uint64_t{conditional} << 46) | (std::uint64_t{1} << 47);
    }

    Answer find(std::uint64_t key) const {
        if (!slots_) return {};
        const Slot& slot = (*slots_)[slotOf(key)];
        return slot.key == key ? slot.answer : Answer{};
    }

    // Direct-mapped: a key replaces whatever its slot held. The slots are
    // made on first use, so arenas that never join (snapshot copies, text
    // without clusters) do not carry them.
    void remember(std::uint64_t key, Answer answer) {
        if (!slots_) slots_ = std::make_unique<Slots>();
        (*slots_)[slotOf(key)] = {key, answer};
    }

    // Forgets every answer, keeping the storage.
    void clear() {
        if (slots_) slots_->fill(Slot{});
    }

  private:
    struct Slot {
        std::uint64_t key = 0;
        Answer answer;
    };
    using Slots = std::array<Slot, slotCount>;

    static std::size_t slotOf(std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 52);
    }
    static_assert(slotCount == 1 << (64 - 52));

    std::unique_ptr<Slots> slots_;
};

}  // namespace tervix
