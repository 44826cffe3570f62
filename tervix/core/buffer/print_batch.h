// The batch the print path builds from a stretch of text before writing it:
// cells of both widths laid out as they go on the row, cut into runs. A run
// is either printable ASCII left in the input bytes (written without a copy)
// or a stretch of the batch's cells whose characters may hold clusters the
// arena already knows. Lives on the stack of one print call; holds no
// reference to the buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tervix/core/storage/buffer_line.h"
#include "tervix/core/buffer/mixed_width_run.h"
#include "tervix/core/storage/packed_cell.h"

namespace tervix {

class PrintBatch {
  public:
    static constexpr std::size_t kRunCapacity = 256;
    // As many wide characters as the batch holds runs.
    static constexpr std::size_t kCellCapacity = 2 * kRunCapacity;

    explicit PrintBatch(const MixedWidthRun::Style& style) : style_(style) {
        runFirst_[0] = 0;
        runByte_[0] = 0;
        runAscii_[0] = nullptr;
    }
    PrintBatch(const PrintBatch&) = delete;
    PrintBatch& operator=(const PrintBatch&) = delete;

    // Appends the cell of a scalar or cluster (a narrow one's trailing half
    // is scratch that the next cell overwrites).
    void put(std::uint64_t cell, bool wide) {
        lastAt_ = count_;
        cells_[count_] = cell;
        cells_[count_ + 1] = style_.trailing;
        count_ += 1 + static_cast<std::size_t>(wide);
    }
    void putScalar(std::uint32_t scalar, bool wide) { put(style_.scalar(scalar, wide), wide); }
    void putGrapheme(std::uint32_t id, bool wide) { put(style_.grapheme(id, wide), wide); }
    // Cells written by the caller at freeCells(): n of them, the last
    // character's starting `lastWidth` cells before their end.
    void addCells(std::size_t n, std::size_t lastWidth) {
        count_ += n;
        lastAt_ = count_ - lastWidth;
    }
    // Drops the cells from the last character's on, to put it again joined.
    void dropLastCharacter() { count_ = lastAt_; }
    void noteJoined() { ++joined_; }

    // Closes the current run and opens one at byte `byte` of the batch's
    // input: printable ASCII read from `ascii` when that is set, else cells.
    // `last` is the scalar the closed run ends with.
    void startRun(std::uint32_t byte, const std::uint8_t* ascii, std::uint32_t last) {
        runJoined_[run_] = static_cast<std::uint16_t>(joined_);
        runLast_[run_] = last;
        ++run_;
        runFirst_[run_] = static_cast<std::uint16_t>(count_);
        runByte_[run_] = byte;
        runAscii_[run_] = ascii;
        joined_ = 0;
    }
    // Closes the last run, ending at byte `byte` with scalar `last`.
    void finish(std::uint32_t byte, std::uint32_t last) {
        runJoined_[run_] = static_cast<std::uint16_t>(joined_);
        runLast_[run_] = last;
        runFirst_[run_ + 1] = static_cast<std::uint16_t>(count_);
        runByte_[run_ + 1] = byte;
    }

    std::uint64_t* freeCells() { return cells_.data() + count_; }
    std::size_t cellCount() const { return count_; }
    std::size_t lastCharacterAt() const { return lastAt_; }
    std::uint64_t cell(std::size_t at) const { return cells_[at]; }
    std::size_t joinedInRun() const { return joined_; }
    // The index of the open run: runs() is one more once finished.
    std::size_t openRun() const { return run_; }
    std::size_t runs() const { return run_ + 1; }
    bool hasRoomForRuns(std::size_t n) const { return run_ + n <= kRunCapacity; }
    bool hasRoomForCells(std::size_t n) const { return count_ + n <= kCellCapacity; }
    std::size_t roomForCells() const { return kCellCapacity - count_; }

    // Of a finished batch, run k.
    struct Run {
        const std::uint8_t* ascii;  // null for a run of cells
        std::uint32_t firstByte;
        std::uint32_t endByte;
        std::span<const std::uint64_t> cells;
        std::uint32_t joined;  // scalars more than characters
        std::uint32_t last;    // the scalar it ends with
    };
    Run run(std::size_t k) const {
        return {runAscii_[k],
                runByte_[k],
                runByte_[k + 1],
                {cells_.data() + runFirst_[k],
                 static_cast<std::size_t>(runFirst_[k + 1] - runFirst_[k])},
                runJoined_[k],
                runLast_[k]};
    }

    // Debug builds: the row a run was written to holds whole wide
    // characters from column `from` to `to` (exclusive), a leading half
    // always followed by its trailing half. Release builds check nothing.
    static void checkWrittenRow([[maybe_unused]] const BufferLine& line, [[maybe_unused]] int from,
                                [[maybe_unused]] int to) {
#ifndef NDEBUG
        checkRow(line, from, to);
#endif
    }

  private:
    static void checkRow(const BufferLine& line, int from, int to);

    MixedWidthRun::Style style_;
    // Room past the capacity for the eight cells an ASCII copy writes at a
    // time.
    std::array<std::uint64_t, kCellCapacity + 8> cells_;
    std::array<std::uint16_t, kRunCapacity + 1> runFirst_;
    std::array<std::uint32_t, kRunCapacity + 1> runByte_;
    std::array<const std::uint8_t*, kRunCapacity> runAscii_;
    std::array<std::uint16_t, kRunCapacity> runJoined_;
    std::array<std::uint32_t, kRunCapacity> runLast_;
    std::size_t run_ = 0;
    std::size_t count_ = 0;
    // Where the last character's cell starts.
    std::size_t lastAt_ = 0;
    std::size_t joined_ = 0;
};

}  // namespace tervix
