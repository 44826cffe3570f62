/*
 * Checks the tables that turn a byte into the character a designated character set shows for it.
 * CharSets::all maps designators to tables, and several designators may share one; forDesignation
 * gives the pointer to use, or null when bytes are to print as they are.
 */
#include "tervix/core/buffer/char_sets.h"

#include <gtest/gtest.h>

namespace tervix {
namespace {

const CharSet& table(char designator) {
    return *CharSets::all().at(designator);
}

TEST(CharSets, DecSpecialGraphicsDrawsLinesAndSymbols) {
    const CharSet& graphics = table('0');
    const struct {
        char32_t byte;
        char32_t shown;
    } cases[] = {
        {U'q', U'\u2500'},                                        // ─
        {U'x', U'\u2502'},                                        // │
        {U'l', U'\u250C'},                                        // ┌
        {U'j', U'\u2518'},                                        // ┘
        {U'n', U'\u253C'},                                        // ┼
        {0x60, U'\u25C6'},                                        // ◆ first entry
        {0x7E, U'\u00B7'},                                        // · last entry
        {U'{', U'\u03C0'},                                        // π
        {U'}', U'\u00A3'},                                        // £
        {0x5F, 0x5F},                                             // underscore is outside the table
        {U'A', U'A'},      {0x7F, 0x7F}, {U'\u00E9', U'\u00E9'},  // non-ASCII text prints unchanged
    };
    for (const auto& c : cases) {
        // The byte is shown as a hex number because C++20 streams do not accept a char32_t.
        EXPECT_EQ(graphics.translate(c.byte), c.shown) << std::hex << unsigned(c.byte);
    }
    // The table runs from 0x60 to 0x7E, which makes 0x7E - 0x60 + 1 = 31 entries; 0x5F lies just
    // below it.
    EXPECT_EQ(graphics.size(), 31u);
    EXPECT_FALSE(graphics.entry(0x5F));
}

TEST(CharSets, NationalSetsReplaceTheirBytesOnly) {
    // Translation is a single step. In set '4', ']' becomes '|' and '|' becomes 'f', yet ']' does
    // not end up as 'f'.
    const struct {
        char designator;
        char32_t byte;
        char32_t shown;
    } cases[] = {
        {'K', U'[', U'\u00C4'}, {'K', U'~', U'\u00DF'}, {'K', U'@', U'\u00A7'},
        {'K', U'#', U'#'},      {'K', U'a', U'a'},      {'A', U'#', U'\u00A3'},
        {'A', U'[', U'['},      {'4', U']', U'|'},      {'4', U'|', U'f'},
        {'4', U'[', U'\u0133'}, {'=', U'_', U'\u00E8'}, {'=', U'#', U'\u00F9'},
        {'Z', U'~', U'~'},      {'Q', U'^', U'\u00EE'}, {'R', U'}', U'\u00E8'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table(c.designator).translate(c.byte), c.shown)
            << c.designator << " " << std::hex << unsigned(c.byte);
    }
}

TEST(CharSets, AliasDesignatorsShareOneTable) {
    const auto& all = CharSets::all();
    // Aliases count as entries of their own, so there are fewer tables than the 17 designators.
    EXPECT_EQ(all.size(), 17u);
    EXPECT_EQ(all.at('2'), all.at('0'));
    EXPECT_EQ(all.at('C'), all.at('5'));
    EXPECT_EQ(all.at('E'), all.at('6'));
    EXPECT_EQ(all.at('H'), all.at('7'));
    EXPECT_NE(all.at('5'), all.at('7'));  // Finnish and Swedish differ at 0x40
    EXPECT_NE(*all.at('5'), *all.at('7'));
}

TEST(CharSets, DesignationStoresNoTableForUnitedStatesOrUnknownDesignators) {
    EXPECT_TRUE(table('B').empty());
    // 'B' has an entry, but an empty one, and yields null just as an unknown designator does, so a
    // caller cannot tell the two apart by the result.
    EXPECT_EQ(CharSets::forDesignation('B'), nullptr);
    EXPECT_EQ(CharSets::forDesignation('1'), nullptr);
    EXPECT_EQ(CharSets::forDesignation(0xC0), nullptr);
    // The pointer leads to the shared table itself and not to a copy, so designations can be
    // compared by address, aliases included.
    EXPECT_EQ(CharSets::forDesignation('0'), &table('0'));
    EXPECT_EQ(CharSets::forDesignation('H'), &table('7'));
}

}  // namespace
}  // namespace tervix
