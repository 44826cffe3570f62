/*
 * Pins down the value types behind a cell's look: the SGR text an attribute turns into, the bit
 * layout and set operations of its style flags, the range check on raw underline values, equality
 * with hashing, and the test for a plain attribute. The cases build attributes directly and
 * compare results, with no terminal involved. Expected raw values are written out as numbers, so
 * moving a style bit breaks these tests even if the set operations still agree with each other.
 */
#include "tervix/core/storage/attribute.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tervix {
namespace {

using Color = Attribute::Color;

TEST(AttributeTest, SgrText) {
    // All eight style bits at once; the row that uses it shows which of them reach the SGR text.
    const CharacterStyle every(0xFF);
    struct Case {
        const char* name;
        Attribute attribute;
        const char* sgr;
    };
    // The expected texts start with 0, a reset, so the result does not depend on what was set
    // before, and they leave out the leading ESC [. Palette colours take three forms: 0 to 7 give
    // 30 + n or 40 + n (background 7 is 47), 8 to 15 give 90 or 100 plus n - 8 (15 is 97 and 107),
    // and from 16 on the indexed 38;5;n or 48;5;n. Default and default inverted colours add
    // nothing.
    const Case cases[] = {
        {"default", Attribute(), "0m"},
        {"empty", Attribute::empty, "0m"},
        {"bold red", Attribute(Color::ansi256(1), Color::defaultColor(), CharacterStyle::bold),
         "0;1;31m"},
        {"palette and rgb",
         Attribute(Color::ansi256(200), Color::trueColor(10, 20, 30), CharacterStyle::none),
         "0;38;5;200;48;2;10;20;30m"},
        {"bright", Attribute(Color::ansi256(15), Color::ansi256(15), CharacterStyle::none),
         "0;97;107m"},
        {"first bright", Attribute(Color::ansi256(8), Color::ansi256(8), CharacterStyle::none),
         "0;90;100m"},
        {"first of the cube",
         Attribute(Color::ansi256(16), Color::ansi256(16), CharacterStyle::none),
         "0;38;5;16;48;5;16m"},
        {"black", Attribute(Color::ansi256(0), Color::ansi256(7), CharacterStyle::none),
         "0;30;47m"},
        {"rgb foreground zero",
         Attribute(Color::trueColor(0, 0, 0), Color::defaultInvertedColor(), CharacterStyle::none),
         "0;38;2;0;0;0m"},
        // dim, italic, crossed-out and the underline variants are not written.
        {"every style",
         Attribute(Color::defaultColor(), Color::defaultColor(), every, UnderlineStyle::curly,
                   Color::ansi256(3)),
         "0;1;4;5;7;8m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.attribute.toSgr(), c.sgr) << c.name;
    }
}

TEST(AttributeTest, CharacterStyleSetOperations) {
    const CharacterStyle boldItalic{CharacterStyle::bold, CharacterStyle::italic};
    // Bold is 0x01 and italic 0x40, hence 0x41; adding dim, 0x20, gives 0x61 below.
    EXPECT_EQ(boldItalic.rawValue, 0x41);
    EXPECT_TRUE(boldItalic.contains(CharacterStyle::italic));
    EXPECT_FALSE(boldItalic.contains(CharacterStyle::dim));
    EXPECT_EQ((boldItalic | CharacterStyle::dim).rawValue, 0x61);
    EXPECT_EQ((boldItalic & CharacterStyle::bold), CharacterStyle::bold);
    // Bold is in both sets and cancels out, leaving italic 0x40 and blink 0x04.
    EXPECT_EQ((boldItalic ^ CharacterStyle{CharacterStyle::bold, CharacterStyle::blink}).rawValue,
              0x44);
    EXPECT_TRUE(CharacterStyle::bold.isSubset(boldItalic));
    EXPECT_FALSE(boldItalic.isSubset(CharacterStyle::bold));
    EXPECT_TRUE(boldItalic.isDisjoint(CharacterStyle::inverse));
    CharacterStyle style = boldItalic;
    style.insert(CharacterStyle::crossedOut);
    style.remove(CharacterStyle::bold);
    // 0x41 plus crossed-out 0x80 is 0xC1; removing bold leaves 0xC0.
    EXPECT_EQ(style.rawValue, 0xC0);
    // The style sits in bits 18 to 25 of the packed attribute. The ones below it, and in the next
    // check the ones from bit 26 up, must not leak in.
    EXPECT_EQ(CharacterStyle::fromAttribute(0xABu << 18 | 0x3FFFF).rawValue, 0xAB);
    EXPECT_EQ(CharacterStyle::fromAttribute(0xFFu << 26).rawValue, 0);
}

TEST(AttributeTest, UnderlineStyleFromRaw) {
    EXPECT_EQ(underlineStyleFromRaw(0), UnderlineStyle::none);
    EXPECT_EQ(underlineStyleFromRaw(5), UnderlineStyle::dashed);
    // 5 is the last valid value; larger ones give an empty optional instead of an enum value out
    // of range.
    EXPECT_FALSE(underlineStyleFromRaw(6));
    EXPECT_FALSE(underlineStyleFromRaw(255));
}

TEST(AttributeTest, EqualityAndHashingCoverEveryField) {
    const Attribute base(Color::ansi256(1), Color::trueColor(1, 2, 3), CharacterStyle::bold,
                         UnderlineStyle::single);
    Attribute noUnderlineColour = base;
    Attribute defaultUnderlineColour = base;
    // An underline colour set to the default is a different value from no underline colour at all.
    defaultUnderlineColour.underlineColor = Color::defaultColor();
    const Attribute variants[] = {
        base,
        Attribute(Color::ansi256(2), base.bg, base.style, base.underlineStyle),
        Attribute(base.fg, Color::trueColor(1, 2, 4), base.style, base.underlineStyle),
        Attribute(base.fg, base.bg, CharacterStyle::dim, base.underlineStyle),
        Attribute(base.fg, base.bg, base.style, UnderlineStyle::dashed),
        defaultUnderlineColour,
        Attribute(Color::trueColor(1, 0, 0), base.bg, base.style, base.underlineStyle),
        Attribute(Color::defaultInvertedColor(), base.bg, base.style, base.underlineStyle),
    };
    std::unordered_set<Attribute> set;
    for (const auto& a : variants)
        set.insert(a);
    // Variants that compared equal and hashed alike would merge and make the set smaller. A hash
    // collision alone does no harm, as the set then asks operator==.
    EXPECT_EQ(set.size(), std::size(variants));
    EXPECT_EQ(noUnderlineColour, base);
    EXPECT_NE(defaultUnderlineColour, base);
    EXPECT_EQ(std::hash<Attribute>()(noUnderlineColour), std::hash<Attribute>()(base));
    // A palette index and an RGB value with the same first byte differ.
    EXPECT_NE(Color::ansi256(1), Color::trueColor(1, 0, 0));
}

// The false cases each change one thing while the background stays default: foreground, style
// flag, underline style, and underline colour, where even an explicit default counts as set.
TEST(AttributeTest, PlainAttributesAreDescribedByTheirBackground) {
    EXPECT_TRUE(Attribute().isPlain());
    EXPECT_TRUE(Attribute::empty.isPlain());
    EXPECT_FALSE(
        Attribute(Color::ansi256(1), Color::defaultColor(), CharacterStyle::none).isPlain());
    EXPECT_FALSE(
        Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::blink).isPlain());
    EXPECT_FALSE(Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::none,
                           UnderlineStyle::double_)
                     .isPlain());
    EXPECT_FALSE(Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::none,
                           UnderlineStyle::none, Color::defaultColor())
                     .isPlain());
}

}  // namespace
}  // namespace tervix
