// Moving the live cells of a terminal into a fresh cell arena.
//
// An arena's tables only grow, so a terminal that has used 65,535 styles over
// its life would print every new one in the default style, and one that has
// made millions of clusters would keep them all. Instead the terminal compacts: the cells it still
// holds are re-interned into a new arena that keeps only what they use, and
// the old arena goes once nothing refers to it. The new arena has its own
// identity, so render snapshots that copied the old one make a fresh copy.
//
// Each attribute record and cluster of the source is interned into the target
// once, the first time a cell refers to it; after that a word is rewritten
// with one or two table reads. The translation tables are stamped with a
// compaction number instead of being cleared, so a compaction object that is
// kept and reused costs in proportion to the cells it moves, not to the size
// of the tables, and allocates nothing once its tables have grown. Lines held
// outside the terminal (a snapshot, a selection) keep the old arena alive and
// keep their meaning.
//
// Used under the owning terminal's lock, between commands: no caller may hold
// a word of the source arena across a compaction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tervix/core/storage/buffer_line.h"
#include "tervix/core/storage/cell_arena.h"
#include "tervix/core/storage/packed_cell.h"

namespace tervix {

class ArenaCompaction {
  public:
    ArenaCompaction() = default;
    // A compaction of `source` into a new arena of its capacities.
    explicit ArenaCompaction(const CellArena& source);

    ArenaCompaction(const ArenaCompaction&) = delete;
    ArenaCompaction& operator=(const ArenaCompaction&) = delete;

    // Starts a compaction of `source` into `target`, an empty arena of the
    // source's capacities. The source must outlive the compaction.
    void begin(const CellArena& source, std::shared_ptr<CellArena> target);
    // Ends it: returns the target and lets go of both arenas.
    std::shared_ptr<CellArena> finish();

    const std::shared_ptr<CellArena>& target() const { return target_; }

    // The word that means in the target what `cell` means in the source. An
    // attribute index the source never handed out reads as the default
    // attribute there and becomes 0; a cluster id it never handed out reads
    // as no character and becomes a NUL.
    PackedCell translate(PackedCell cell);
    std::uint16_t translateAttributeIndex(std::uint16_t index);

    // Binds a line to the target with the same content: a line on the
    // source is rewritten word by word, a line already on the target is left
    // alone (so a line that stands in two places moves once), a line on some
    // other arena is re-encoded.
    void moveLine(BufferLine& line);

  private:
    // A source index or id's target index or id, valid when `stamp` is the
    // current compaction's.
    struct Mapped {
        std::uint32_t stamp = 0;
        std::uint32_t value = 0;
    };

    std::uint32_t translateGraphemeId(std::uint32_t id);
    static void prepare(std::vector<Mapped>& map, std::size_t size, std::uint32_t stamp);

    const CellArena* source_ = nullptr;
    std::shared_ptr<CellArena> target_;
    std::uint32_t stamp_ = 0;
    std::vector<Mapped> attributeMap_;
    std::vector<Mapped> graphemeMap_;
};

}  // namespace tervix
