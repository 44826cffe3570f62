/*
 * Checks the routines that write runs of packed cells in bulk against cells built one at a time.
 * Each run is written into a buffer of guard cells, starting at index 1, so a write before or
 * after the run changes a guard and is caught.
 */
#include "tervix/core/storage/packed_cell_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tervix {
namespace {

// Lengths around the vector steps, written at unaligned offsets, must give
// exactly the cell-by-cell result and touch nothing outside the run; the
// short writer (1 to 32 bytes) at every length it takes.
TEST(PackedCellRunsTest, AsciiWritersMatchCellByCellAtEveryLengthAndOffset) {
    using Writer = void (*)(PackedCell*, const std::uint8_t*, std::size_t, std::uint64_t);
    std::vector<std::size_t> shortLengths;
    for (std::size_t n = 1; n <= 32; ++n)
        shortLengths.push_back(n);
    const struct {
        const char* name;
        Writer write;
        std::vector<std::size_t> lengths;
    } writers[] = {
        {"writeAscii",
         PackedCellRuns::writeAscii,
         {0, 1, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 47, 64, 77}},
        {"writeShortAscii", PackedCellRuns::writeShortAscii, shortLengths},
    };
    // Every field but the content set, so a lane mixed up between halves of
    // the word shows.
    const std::uint64_t word =
        PackedCell::make(PackedCell::tagScalar, 0, 0xFEDC, 2, true, 0xABCD, 5).rawValue;
    // The guard differs from each cell written: the expected text cells have fields above bit 31
    // set, and the guard has none.
    const PackedCell guard(0xDEADBEEFull);
    std::vector<std::uint8_t> text(80);
    // The text stays within printable ASCII, 0x20 to 0x7E. As 37 and 95 share no factor, all 80
    // bytes differ, so a swapped or repeated byte shows. The longest read, 77 bytes from offset 2,
    // ends within the 80.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<std::uint8_t>(0x20 + (i * 37) % 95);
    for (const auto& w : writers) {
        for (std::size_t offset = 0; offset < 3; ++offset) {
            for (const std::size_t n : w.lengths) {
                // One guard stands before the run and seven after it, enough to catch a vector
                // store that overshoots by several cells.
                std::vector<PackedCell> cells(n + 8, guard);
                w.write(cells.data() + 1, text.data() + offset, n, word);
                EXPECT_EQ(cells[0], guard) << w.name;
                for (std::size_t i = 0; i < n; ++i) {
                    const PackedCell expected = PackedCell::make(
                        PackedCell::tagScalar, text[offset + i], 0xFEDC, 2, true, 0xABCD, 5);
                    ASSERT_EQ(cells[1 + i], expected) << w.name << " n=" << n << " i=" << i;
                }
                for (std::size_t i = n + 1; i < cells.size(); ++i)
                    ASSERT_EQ(cells[i], guard) << w.name << " n=" << n << " past the run at " << i;
            }
        }
    }
}

TEST(PackedCellRunsTest, FillWritesExactlyTheRun) {
    const PackedCell guard(0xDEADBEEFull);
    for (const PackedCell value : {PackedCell(), PackedCell(std::uint64_t{7} << 26)}) {
        // Zero is included: the two guards then touch, and both must survive.
        for (std::size_t n : {0, 1, 2, 3, 4, 5, 8, 199, 200}) {
            std::vector<PackedCell> cells(n + 2, guard);
            PackedCellRuns::fill(cells.data() + 1, n, value);
            EXPECT_EQ(cells.front(), guard);
            EXPECT_EQ(cells.back(), guard) << "n=" << n;
            for (std::size_t i = 1; i <= n; ++i)
                ASSERT_EQ(cells[i], value) << "n=" << n << " i=" << i;
        }
    }
}

}  // namespace
}  // namespace tervix
