/*
 * Checks the combined per-scalar table against the separate sources it has to agree with. One test
 * walks every code point and compares width, property byte and five flags. The others use
 * hand-picked scalars for the joining flag, which the walk leaves out, and for the batch
 * predicate.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "tervix/core/unicode/scalar_info.h"
#include "tervix/core/unicode/unicode_util.h"
#include "tervix/core/unicode/unicode_width.h"

namespace tervix {
namespace {

// The combined table must say, for every code point, exactly what the
// separate width and property tables and the range tables say.
TEST(ScalarInfo, AgreesWithTheSeparateTablesForEveryCodePoint) {
    using D = UnicodeWidthData;
    struct Flag {
        std::uint16_t bit;
        std::span<const UnicodeUtil::LH> table;
        const char* name;
    };
    const Flag flags[] = {
        {ScalarInfo::emojiModifierBase, D::emojiModifierBase, "emojiModifierBase"},
        {ScalarInfo::emojiVs16Base, D::emojiVs16Base, "emojiVs16Base"},
        {ScalarInfo::extendedPictographic, D::extendedPictographic, "extendedPictographic"},
        {ScalarInfo::spacingMark, D::spacingMark, "spacingMark"},
        {ScalarInfo::virama, D::virama, "virama"},
    };
    // Stops after ten mismatches, so a badly wrong table does not report a failure for every code
    // point.
    int mismatches = 0;
    for (std::uint32_t c = 0; c <= 0x10FFFF && mismatches < 10; ++c) {
        const ScalarInfo info = ScalarInfo::of(c);
        const std::uint8_t page = D::widthPageIndices[c >> 8];
        // Each byte packs four 2-bit widths, lowest bits first. For U+0041, 0x41 >> 2 selects byte
        // 16 of the page, and 0x41 & 3 is 1, so the width is in bits 2 and 3.
        const int width = (D::packedWidthPages[page][(c & 0xFF) >> 2] >> (2 * (c & 3))) & 3;
        bool ok = info.widthClass() == width && info.properties() == graphemeProperties(c);
        for (const Flag& f : flags)
            ok = ok && info.has(f.bit) == UnicodeUtil::contains(f.table, c);
        if (!ok) {
            ++mismatches;
            ADD_FAILURE() << "U+" << std::hex << c;
        }
    }
}

TEST(ScalarInfo, ScalarsThatJoinWhatPrecedesThem) {
    const std::uint32_t joining[] = {0xFE00, 0xFE0F, 0x200D,  0x1F1E6, 0x1F1FF, 0x180B,
                                     0x180D, 0x180F, 0xE0100, 0xE01EF, 0x1F3FB, 0x1F3FF};
    for (const std::uint32_t c : joining) {
        EXPECT_TRUE(ScalarInfo::of(c).has(ScalarInfo::joinsBefore)) << std::hex << c;
        // The joining flag alone rules out a batch, whatever the width class.
        EXPECT_FALSE(ScalarInfo::of(c).batchable()) << std::hex << c;
    }
    // Mostly close neighbours of the joining ranges, to catch limits that are off by one: U+1F1E5
    // and U+1F200 lie just outside the regional indicators, U+1F3FA and U+1F400 just outside the
    // skin tones.
    const std::uint32_t plain[] = {0x41,    0x180E,  0x1F1E5, 0x1F200,
                                   0x1F3FA, 0x1F400, 0xFE10,  0x200C};
    for (const std::uint32_t c : plain)
        EXPECT_FALSE(ScalarInfo::of(c).has(ScalarInfo::joinsBefore)) << std::hex << c;
}

TEST(ScalarInfo, BatchableMeansPrintableWithAWidth) {
    EXPECT_TRUE(ScalarInfo::of(0x4E00).batchable());
    EXPECT_TRUE(ScalarInfo::of(0x00E9).batchable());
    EXPECT_TRUE(ScalarInfo::of(0x1F600).batchable());
    // The predicate masks with 0x600 and expects 0x200. Width classes 2 (0x200) and 3 (0x300) both
    // pass, while class 1 (0x100) leaves 0 and fails.
    EXPECT_TRUE(ScalarInfo{ScalarInfo::printableAscii}.batchable());
    EXPECT_FALSE(ScalarInfo::of(0x0301).batchable());  // zero width
    EXPECT_FALSE(ScalarInfo::of(0x0085).batchable());  // not printable
    EXPECT_FALSE(ScalarInfo::of(0x110000).batchable());
    // Above U+10FFFF the lookup returns a default value without indexing the tables.
    EXPECT_EQ(ScalarInfo::of(0x110000).bits, 0);
}

}  // namespace
}  // namespace tervix
