/*
 * Checks the bulk cell writers against cells built or chosen one at a time. Each test places a run
 * inside a longer array filled with a guard value, calls the writer from the second cell on, then
 * compares the run and the guards around it, so a wrong cell and a write outside the run both
 * fail.
 */
#include "tervix/core/packed_cell_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tervix {
namespace {

// Lengths around the 16-byte vector step, written at unaligned offsets, must
// give exactly the cell-by-cell result and touch nothing outside the run.
TEST(PackedCellRunsTest, WriteAsciiMatchesCellByCellAtEveryLengthAndOffset) {
    // The template cell has content 0; the writer has to put each text byte there and leave the
    // other fields as they are.
    const std::uint64_t word =
        PackedCell::make(PackedCell::tagScalar, 0, 0x1234, 0, false, 0x0BCD, 6).rawValue;
    const PackedCell guard(0xDEADBEEFull);
    std::vector<std::uint8_t> text(80);
    // 37 and 95 share no factor, so the 80 bytes all differ and a shifted or repeated read shows.
    // They stay within 0x20 to 0x7E: index 3 gives 111 % 95 = 16, hence 0x30.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<std::uint8_t>(0x20 + (i * 37) % 95);
    for (std::size_t offset = 0; offset < 3; ++offset) {
        for (std::size_t n : {0, 1, 7, 15, 16, 17, 31, 32, 33, 47, 64, 77}) {
            // One guard before the run and seven after it, to catch a vector step that overshoots.
            std::vector<PackedCell> cells(n + 8, guard);
            PackedCellRuns::writeAscii(cells.data() + 1, text.data() + offset, n, word);
            EXPECT_EQ(cells[0], guard);
            for (std::size_t i = 0; i < n; ++i) {
                const PackedCell expected = PackedCell::make(
                    PackedCell::tagScalar, text[offset + i], 0x1234, 0, false, 0x0BCD, 6);
                ASSERT_EQ(cells[1 + i], expected) << "n=" << n << " i=" << i;
            }
            for (std::size_t i = n + 1; i < cells.size(); ++i)
                ASSERT_EQ(cells[i], guard) << "n=" << n << " past the run at " << i;
        }
    }
}

TEST(PackedCellRunsTest, FillWritesExactlyTheRun) {
    const PackedCell guard(0xDEADBEEFull);
    for (const PackedCell value : {PackedCell(), PackedCell(std::uint64_t{7} << 26)}) {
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
