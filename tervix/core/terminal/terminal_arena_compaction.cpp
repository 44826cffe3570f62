// Compaction of the terminal's cell arena when one of its tables is full.
#include <algorithm>
#include <memory>
#include <utility>

#include "tervix/core/storage/arena_compaction.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

// A compaction that leaves a table with less room than this is followed by
// this many failed attempts before the next one: a screen that really holds
// nearly 65,536 styles would otherwise be rewritten for every new style.
// Either way a compaction costs one pass over the cells per this many new
// records at most.
constexpr int kMinimumRoomAfterCompaction = 1024;

}  // namespace

std::optional<std::uint16_t> Terminal::internAttributeCompacting(const Attribute& attribute) {
    if (const auto id = cellArena_->intern(attribute)) return id;
    if (!compactUnlessDeferred(attributeCompactionDeferral_)) return std::nullopt;
    return cellArena_->intern(attribute);
}

std::size_t Terminal::graphemeSafeSliceLength(std::size_t runLength) {
    // A new cluster is made only by a joining scalar, which is never ASCII:
    // it takes at least two bytes of the run (one, once, when it began in
    // bytes held back from the previous run).
    const std::size_t needed = runLength / 2 + 2;
    constexpr auto minimumRoom = static_cast<std::size_t>(kMinimumRoomAfterCompaction);
    if (cellArena_->graphemeCount() >= graphemeCompactionThreshold_ ||
        static_cast<std::size_t>(cellArena_->graphemeRoom()) < std::min(needed, minimumRoom))
        compactUnlessDeferred(graphemeCompactionDeferral_);
    const auto room = static_cast<std::size_t>(cellArena_->graphemeRoom());
    // With less room the live cells hold nearly every cluster: print as
    // before, a new cluster keeping only what fits.
    if (room >= needed || room < minimumRoom) return runLength;
    return 2 * (room - 2);
}

bool Terminal::compactUnlessDeferred(int& deferral) {
    if (deferral > 0) {
        --deferral;
        return false;
    }
    compactCellArena();
    attributeCompactionDeferral_ =
        cellArena_->attributeRoom() < kMinimumRoomAfterCompaction ? kMinimumRoomAfterCompaction : 0;
    graphemeCompactionDeferral_ =
        cellArena_->graphemeRoom() < kMinimumRoomAfterCompaction ? kMinimumRoomAfterCompaction : 0;
    // Growing to twice the live clusters before the next compaction keeps
    // its cost, a pass over the live cells, a fraction of the printing.
    graphemeCompactionThreshold_ =
        std::max(kMinimumGraphemeCompactionThreshold, 2 * cellArena_->graphemeCount());
    return true;
}

void Terminal::compactCellArena() {
    if (!arenaCompaction_) arenaCompaction_ = std::make_shared<ArenaCompaction>();
    ArenaCompaction& compaction = *arenaCompaction_;
    std::shared_ptr<CellArena> target = std::move(spareCellArena_);
    if (target && target->attributeCapacity() == cellArena_->attributeCapacity() &&
        target->graphemeCapacity() == cellArena_->graphemeCapacity()) {
        target->resetForReuse();
    } else {
        target = std::make_shared<CellArena>(cellArena_->attributeCapacity(),
                                             cellArena_->graphemeCapacity());
    }
    compaction.begin(*cellArena_, std::move(target));
    for (Buffer* buffer : {normalBuffer_.get(), altBuffer_.get()}) {
        buffer->lines().forEachStoredLine([&](BufferLine& line) { compaction.moveLine(line); });
        // It may have left the ring and still be read for its marks.
        if (buffer->semanticPromptStartLine) compaction.moveLine(*buffer->semanticPromptStartLine);
        buffer->rebindCellArena(compaction.target());
    }
    curStyleID_ = compaction.translateAttributeIndex(curStyleID_);
    currentEraseBlankCell_ = compaction.translate(currentEraseBlankCell_);
    currentEraseSpaceCell_ = compaction.translate(currentEraseSpaceCell_);
    std::shared_ptr<CellArena> emptied = std::exchange(cellArena_, compaction.finish());
    // Once nothing outside the terminal (a snapshot's line, a selection)
    // reads the old arena, its storage serves the next compaction.
    if (emptied.use_count() == 1) spareCellArena_ = std::move(emptied);
    clearStyleCache();
    // Nothing looks different, but every row's words did change.
    updateFullScreen();
}

}  // namespace tervix
