/*
 * Checks the width and grapheme lookups against sample scalars, the range tables for the order
 * that binary search needs, and the search itself on a small table and a real one. The lookup
 * tests go through unicodeWidthClass, graphemeProperties and ScalarInfo::ofScalar, apart from one
 * that reads the packed width pages directly. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tervix/core/unicode/scalar_info.h"
#include "tervix/core/unicode/unicode_tables.h"
#include "tervix/core/unicode/unicode_util.h"
#include "tervix/core/unicode/unicode_width.h"

namespace tervix {
namespace {

TEST(UnicodeTables, WidthClassSamples) {
    // widthClass is the two-bit value from the packed pages, not a column count: 3 stands for two
    // columns. 0x110000 is one past the last code point and must give 0 without indexing the page
    // table.
    struct Case {
        std::uint32_t scalar;
        int widthClass;
    };
    const std::vector<Case> cases = {
        // Not printable: C0, DEL, C1.
        {0x0007, 0},
        {0x007F, 0},
        {0x0085, 0},
        {0x009F, 0},
        // Zero width: NUL, marks, format characters, selectors, tags.
        {0x0000, 1},
        {0x0300, 1},
        {0x0308, 1},
        {0x093F, 1},
        {0x200B, 1},
        {0x200D, 1},
        {0xFE0E, 1},
        {0xFE0F, 1},
        {0xE0041, 1},
        {0x1161, 1},
        {0x11A8, 1},
        // One column.
        {0x0020, 2},
        {0x0041, 2},
        {0x007E, 2},
        {0x00A0, 2},
        {0x00AD, 2},
        {0x00E9, 2},
        {0x0E33, 2},
        {0x2500, 2},
        {0x2764, 2},
        {0xE000, 2},
        // Two columns: East Asian wide and full width, emoji presentation.
        {0x1100, 3},
        {0x3000, 3},
        {0x4E00, 3},
        {0xAC00, 3},
        {0xFF01, 3},
        {0x1F1E6, 3},
        {0x1F3FB, 3},
        {0x1F600, 3},
        {0x231A, 3},
        {0x2A6DF, 3},
        {0x2FFFD, 3},  // unassigned, wide by default
        {0x110000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unicodeWidthClass(c.scalar), c.widthClass) << std::hex << c.scalar;
}

// unicodeWidthClass answers 0x20 to 0x7E before it reads a table, so the pages are read by hand
// here. Otherwise a wrong entry for these scalars would go unnoticed.
TEST(UnicodeTables, PrintableAsciiIsOneColumnInTheTablesToo) {
    for (std::uint32_t c = 0x20; c < 0x7F; ++c) {
        const std::uint8_t page = UnicodeWidthData::widthPageIndices[0];
        // Four scalars share a byte, the lowest one in the lowest bits. For c = 0x41 the byte
        // index is 0x10 and the shift is 2, so bits 2 and 3 hold the class.
        const int stored = (UnicodeWidthData::packedWidthPages[page][c >> 2] >> (2 * (c & 3))) & 3;
        EXPECT_EQ(stored, 2) << c;
    }
}

// The print path takes these without a lookup, or relies on the lookup to
// turn them away.
TEST(UnicodeTables, PlainWideScalars) {
    // ASSERT stops at the first mismatch; a broken page would otherwise print thousands of
    // failures over these 20992 scalars.
    for (std::uint32_t s = 0x4E00; s <= 0x9FFF; ++s)
        ASSERT_EQ(ScalarInfo::ofScalar(s).bits, ScalarInfo::plainWide) << std::hex << s;
    // Kana, but for the combining sound marks and the unassigned points
    // before them.
    for (std::uint32_t s = 0x3041; s <= 0x30FA; ++s) {
        // U+3097 to U+309A lie inside the loop's range but are not plain wide, so they are stepped
        // over.
        if (s >= 0x3097 && s <= 0x309A) continue;
        ASSERT_EQ(ScalarInfo::ofScalar(s).bits, ScalarInfo::plainWide) << std::hex << s;
    }
    // Hangul syllables: two columns, LV or LVT, nothing else.
    for (std::uint32_t s = 0xAC00; s <= 0xD7A3; ++s) {
        // An LV syllable comes every 28 scalars, as with U+AC00, and the 27 after it are LVT. The
        // loop accepts either type at any position; the exact type is checked only for U+AC00 and
        // U+AC01 in the property samples.
        const std::uint16_t bits = ScalarInfo::ofScalar(s).bits;
        ASSERT_TRUE(bits == (ScalarInfo::plainWide | GraphemeProperty::hangulLV) ||
                    bits == (ScalarInfo::plainWide | GraphemeProperty::hangulLVT))
            << std::hex << s;
    }
    // These are the scalars that take one or two bytes in UTF-8; none of them may be reported as
    // two columns wide.
    for (std::uint32_t s = 0; s < 0x800; ++s)
        ASSERT_NE(ScalarInfo::ofScalar(s).widthClass(), 3) << std::hex << s;
    // Surrogates are not scalars, but the lookup still accepts them as numbers and must not call
    // them wide.
    for (std::uint32_t s = 0xD800; s <= 0xDFFF; ++s)
        ASSERT_NE(ScalarInfo::ofScalar(s).widthClass(), 3) << std::hex << s;
}

// The expected bytes combine several fields. 0xD0 is conjunct class 3 shifted left by 6 (0xC0)
// plus the extend bit 0x10, and 0x90 is class 2 (0x80) plus the same bit. 0x06 is the control type
// in the low three bits.
TEST(UnicodeTables, GraphemePropertySamples) {
    struct Case {
        std::uint32_t scalar;
        std::uint8_t properties;
    };
    const std::vector<Case> cases = {
        {0x000D, 0x06},
        {0x000A, 0x06},
        {0x00AD, 0x06},
        {0x200B, 0x06},
        {0x0600, 0x08},
        {0x200C, 0x10},
        {0x0903, 0x20},
        {0x0E33, 0x20},
        {0x0915, 0x40},
        {0x094D, 0x90},
        {0x0300, 0xD0},
        {0x200D, 0xD0},
        {0xFE0F, 0xD0},
        {0x1F3FB, 0xD0},
        {0x1100, 0x01},
        {0x1161, 0x02},
        {0x11A8, 0x03},
        {0xAC00, 0x04},
        {0xAC01, 0x05},
        {0x0041, 0x00},
        {0x00E0, 0x00},
        {0x1F1E6, 0x00},
        {0x1F600, 0x00},
        {0x2764, 0x00},
        // Conjunct classes outside Devanagari: a Bengali consonant and a
        // Telugu virama; a Tamil virama is no linker.
        {0x0995, 0x40},
        {0x0C4D, 0x90},
        {0x0BCD, 0xD0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(graphemeProperties(c.scalar), c.properties) << std::hex << c.scalar;
}

// bisearch gives wrong answers on unsorted or overlapping ranges, and it does not check for them,
// so the guarantee is tested here.
TEST(UnicodeTables, RangeTablesAreSortedAndDisjoint) {
    const std::vector<std::span<const UnicodeUtil::LH>> tables = {
        UnicodeWidthData::spacingMark,
        UnicodeWidthData::virama,
        UnicodeWidthData::emojiVs16Base,
        UnicodeWidthData::emojiModifierBase,
        UnicodeWidthData::emoji,
        UnicodeWidthData::emojiPresentation,
        UnicodeWidthData::extendedPictographic};
    for (const auto& table : tables) {
        ASSERT_FALSE(table.empty());
        for (std::size_t i = 0; i < table.size(); ++i) {
            EXPECT_LE(table[i].lo, table[i].hi);
            if (i > 0) {
                // Ranges that merely touch fail as well: after {10, 20} an entry starting at 21
                // gives 21 < 21. Neighbours must be merged into one range.
                EXPECT_LT(table[i - 1].hi + 1, table[i].lo);
            }
        }
    }
    EXPECT_EQ(UnicodeWidthData::spacingMark[0].lo, 0x0903u);
    EXPECT_EQ(UnicodeWidthData::virama[0].lo, 0x094Du);
    EXPECT_EQ(UnicodeWidthData::emojiVs16Base[0].lo, 0x0023u);
    EXPECT_EQ(UnicodeWidthData::emojiModifierBase[0].lo, 0x261Du);
}

TEST(UnicodeUtil, BisearchFindsInclusiveBoundsOnly) {
    const std::vector<UnicodeUtil::LH> table = {{10, 20}, {30, 30}, {40, 50}};
    struct Case {
        std::uint32_t rune;
        std::size_t max;
        int found;
    };
    // The range {30, 30} covers a single value, so 29 and 31 must miss on both sides. With max 1
    // the scalar 45 is beyond table[1].hi, which is 30, and is turned away before the loop.
    const std::vector<Case> cases = {
        {9, 2, 0},
        {10, 2, 1},
        {15, 2, 1},
        {20, 2, 1},
        {21, 2, 0},
        {29, 2, 0},
        {30, 2, 1},
        {31, 2, 0},
        {40, 2, 1},
        {50, 2, 1},
        {51, 2, 0},
        // max limits the search: entries after it are not looked at.
        {45, 1, 0},
        {30, 1, 1},
        {10, 0, 1},
        {30, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnicodeUtil::bisearch(c.rune, table, c.max), c.found) << c.rune << " " << c.max;
}

TEST(UnicodeUtil, BisearchOnAGeneratedTable) {
    const auto& t = UnicodeWidthData::virama;
    // The first entry's lower bound, the scalar just below it and the last entry's upper bound try
    // both ends of the search.
    EXPECT_EQ(UnicodeUtil::bisearch(0x094D, t, t.size() - 1), 1);
    EXPECT_EQ(UnicodeUtil::bisearch(0x094C, t, t.size() - 1), 0);
    EXPECT_EQ(UnicodeUtil::bisearch(t.back().hi, t, t.size() - 1), 1);
}

// Only a lone scalar can qualify: U+263A followed by U+FE0E is false even though the selector asks
// for text.
TEST(UnicodeUtil, PrefersTextPresentation) {
    struct Case {
        std::vector<std::uint32_t> character;
        bool text;
    };
    const std::vector<Case> cases = {
        {{0x263A}, true},           // Emoji, not Emoji_Presentation
        {{0x2764}, true},           //
        {{0x1F600}, false},         // Emoji_Presentation
        {{0x00A9}, false},          // at or below U+00FF
        {{0x0031, 0xFE0F}, false},  // two scalars
        {{0x263A, 0xFE0E}, false},  //
        {{0x4E00}, false},          // not an emoji
        {{}, false},
    };
    for (const Case& c : cases) {
        // The empty case has no first scalar to print, so the message shows 0 for it.
        EXPECT_EQ(UnicodeUtil::prefersTextPresentation(c.character), c.text)
            << std::hex << (c.character.empty() ? 0 : c.character[0]);
    }
}

}  // namespace
}  // namespace tervix
