/*
 * Checks the value behaviour of cell attributes: the SGR text they produce, the bit operations on
 * their style set, the reading of raw underline styles, equality with hashing, and the test for a
 * plain attribute. Each test builds its own values and needs no terminal, so they can run in any
 * order. Expected texts and bit values are written out as literals, so a change to the style bits
 * or to the SGR form shows up here.
 */
#include "tervix/core/storage/attribute.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tervix {
namespace {

using CellColor = Attribute::Color;

TEST(AttributeTest, SgrText) {
    const CharacterStyle every(0xFF);
    struct Case {
        const char* name;
        Attribute attribute;
        const char* sgr;
    };
    // Every text starts with 0, so it replaces the previous style and does not add to it. Colours
    // 0-7 become 30-37 or 40-47, and 8-15 become 90-97 or 100-107 (15 gives 90 + 7 = 97). From 16
    // on the 38;5 and 48;5 forms are used. Default and default-inverted colours write nothing.
    const Case cases[] = {
        {"default", Attribute(), "0m"},
        {"empty", Attribute::empty, "0m"},
        {"bold red",
         Attribute(CellColor::ansi256(1), CellColor::defaultColor(), CharacterStyle::bold),
         "0;1;31m"},
        {"palette and rgb",
         Attribute(CellColor::ansi256(200), CellColor::trueColor(10, 20, 30), CharacterStyle::none),
         "0;38;5;200;48;2;10;20;30m"},
        {"bright", Attribute(CellColor::ansi256(15), CellColor::ansi256(15), CharacterStyle::none),
         "0;97;107m"},
        {"first bright",
         Attribute(CellColor::ansi256(8), CellColor::ansi256(8), CharacterStyle::none),
         "0;90;100m"},
        {"first of the cube",
         Attribute(CellColor::ansi256(16), CellColor::ansi256(16), CharacterStyle::none),
         "0;38;5;16;48;5;16m"},
        {"black", Attribute(CellColor::ansi256(0), CellColor::ansi256(7), CharacterStyle::none),
         "0;30;47m"},
        {"rgb foreground zero",
         Attribute(CellColor::trueColor(0, 0, 0), CellColor::defaultInvertedColor(),
                   CharacterStyle::none),
         "0;38;2;0;0;0m"},
        // dim, italic, crossed-out and the underline variants are not written.
        {"every style",
         Attribute(CellColor::defaultColor(), CellColor::defaultColor(), every,
                   UnderlineStyle::curly, CellColor::ansi256(3)),
         "0;1;4;5;7;8m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.attribute.toSgr(), c.sgr) << c.name;
    }
}

TEST(AttributeTest, CharacterStyleSetOperations) {
    const CharacterStyle boldItalic{CharacterStyle::bold, CharacterStyle::italic};
    EXPECT_EQ(boldItalic.rawValue, 0x41);
    EXPECT_TRUE(boldItalic.contains(CharacterStyle::italic));
    EXPECT_FALSE(boldItalic.contains(CharacterStyle::dim));
    EXPECT_EQ((boldItalic | CharacterStyle::dim).rawValue, 0x61);
    EXPECT_EQ((boldItalic & CharacterStyle::bold), CharacterStyle::bold);
    // Bold is in both sets and cancels out, which leaves italic (0x40) and blink (0x04).
    EXPECT_EQ((boldItalic ^ CharacterStyle{CharacterStyle::bold, CharacterStyle::blink}).rawValue,
              0x44);
    EXPECT_TRUE(CharacterStyle::bold.isSubset(boldItalic));
    EXPECT_FALSE(boldItalic.isSubset(CharacterStyle::bold));
    EXPECT_TRUE(boldItalic.isDisjoint(CharacterStyle::inverse));
    CharacterStyle style = boldItalic;
    style.insert(CharacterStyle::crossedOut);
    style.remove(CharacterStyle::bold);
    EXPECT_EQ(style.rawValue, 0xC0);
    // The style sits in bits 18 to 25 of the packed word. The 18 set bits below it must not leak
    // in, nor, in the next check, the bits from 26 up.
    EXPECT_EQ(CharacterStyle::fromAttribute(0xABu << 18 | 0x3FFFF).rawValue, 0xAB);
    EXPECT_EQ(CharacterStyle::fromAttribute(0xFFu << 26).rawValue, 0);
}

TEST(AttributeTest, UnderlineStyleFromRaw) {
    EXPECT_EQ(underlineStyleFromRaw(0), UnderlineStyle::none);
    EXPECT_EQ(underlineStyleFromRaw(5), UnderlineStyle::dashed);
    // The highest defined style is 5. Larger numbers give no value, so callers never get an
    // enumerator that does not exist.
    EXPECT_FALSE(underlineStyleFromRaw(6));
    EXPECT_FALSE(underlineStyleFromRaw(255));
}

TEST(AttributeTest, EqualityAndHashingCoverEveryField) {
    const Attribute base(CellColor::ansi256(1), CellColor::trueColor(1, 2, 3), CharacterStyle::bold,
                         UnderlineStyle::single);
    Attribute noUnderlineColour = base;
    Attribute defaultUnderlineColour = base;
    // An underline colour explicitly set to the default is not the same as having none, and
    // equality must keep the two apart.
    defaultUnderlineColour.underlineColor = CellColor::defaultColor();
    const Attribute variants[] = {
        base,
        Attribute(CellColor::ansi256(2), base.bg, base.style, base.underlineStyle),
        Attribute(base.fg, CellColor::trueColor(1, 2, 4), base.style, base.underlineStyle),
        Attribute(base.fg, base.bg, CharacterStyle::dim, base.underlineStyle),
        Attribute(base.fg, base.bg, base.style, UnderlineStyle::dashed),
        defaultUnderlineColour,
        Attribute(CellColor::trueColor(1, 0, 0), base.bg, base.style, base.underlineStyle),
        Attribute(CellColor::defaultInvertedColor(), base.bg, base.style, base.underlineStyle),
    };
    std::unordered_set<Attribute> set;
    for (const auto& a : variants)
        set.insert(a);
    // The set reaches full size only if all variants differ from each other, not just from the
    // base. Hash collisions would not shrink it, so this tests equality; the hash itself is
    // checked on an equal pair below.
    EXPECT_EQ(set.size(), std::size(variants));
    EXPECT_EQ(noUnderlineColour, base);
    EXPECT_NE(defaultUnderlineColour, base);
    EXPECT_EQ(std::hash<Attribute>()(noUnderlineColour), std::hash<Attribute>()(base));
    // A palette index and an RGB value with the same first byte differ.
    EXPECT_NE(CellColor::ansi256(1), CellColor::trueColor(1, 0, 0));
}

TEST(AttributeTest, PlainAttributesAreDescribedByTheirBackground) {
    EXPECT_TRUE(Attribute().isPlain());
    EXPECT_TRUE(Attribute::empty.isPlain());
    // Each rejected attribute departs from the default in one field: foreground, style, underline
    // style or underline colour. The last one shows that an underline colour counts even when its
    // value is the default colour.
    EXPECT_FALSE(Attribute(CellColor::ansi256(1), CellColor::defaultColor(), CharacterStyle::none)
                     .isPlain());
    EXPECT_FALSE(
        Attribute(CellColor::defaultColor(), CellColor::defaultColor(), CharacterStyle::blink)
            .isPlain());
    EXPECT_FALSE(Attribute(CellColor::defaultColor(), CellColor::defaultColor(),
                           CharacterStyle::none, UnderlineStyle::double_)
                     .isPlain());
    EXPECT_FALSE(Attribute(CellColor::defaultColor(), CellColor::defaultColor(),
                           CharacterStyle::none, UnderlineStyle::none, CellColor::defaultColor())
                     .isPlain());
}

}  // namespace
}  // namespace tervix
