/*
 * Checks that packing an attribute into a Pen loses nothing and that two pens are equal exactly
 * when their attributes are. sampleAttributes supplies the cases for the round trip and the
 * pairwise comparison; a second test unpacks over an attribute that already holds other values.
 */
#include "tervix/core/storage/pen.h"

#include <gtest/gtest.h>

#include <vector>

namespace tervix {
namespace {

using CellColor = Attribute::Color;

// Every field at the edges of its range, alone and together: the packing
// must give each its own bits and give it back unchanged.
std::vector<Attribute> sampleAttributes() {
    // Index 0 and true colour (0, 0, 0) are both here so that a packing which drops the kind of
    // colour makes them collide.
    const std::vector<CellColor> colors{
        CellColor::defaultColor(),     CellColor::defaultInvertedColor(),
        CellColor::ansi256(0),         CellColor::ansi256(255),
        CellColor::trueColor(0, 0, 0), CellColor::trueColor(255, 128, 1)};
    std::vector<Attribute> out;
    for (const CellColor& fg : colors) {
        for (const CellColor& bg : colors)
            out.push_back(Attribute(fg, bg, CharacterStyle()));
    }
    // The lowest style bit, the highest, and all eight together.
    for (const std::uint8_t style : {0x01, 0x80, 0xFF})
        out.push_back(Attribute(CellColor(), CellColor(), CharacterStyle(style)));
    for (const UnderlineStyle underline : {UnderlineStyle::single, UnderlineStyle::dashed}) {
        for (const CellColor& color : colors) {
            out.push_back(
                Attribute(CellColor(), CellColor(), CharacterStyle::underline, underline, color));
        }
    }
    // Fills all five fields at once, so a field that spills into its neighbour shows up.
    out.push_back(Attribute(CellColor::trueColor(1, 2, 3), CellColor::ansi256(7),
                            CharacterStyle(0xFF), UnderlineStyle::curly,
                            CellColor::trueColor(255, 255, 255)));
    return out;
}

TEST(PenTest, PacksEveryAttributeOnceAndBack) {
    const std::vector<Attribute> attributes = sampleAttributes();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const Pen pen = Pen::pack(attributes[i]);
        EXPECT_EQ(pen.unpack(), attributes[i]) << i;
        for (std::size_t j = 0; j < i; ++j) {
            // Equality must agree both ways: different attributes may not share a pen, and equal
            // ones may not differ.
            EXPECT_EQ(pen == Pen::pack(attributes[j]), attributes[i] == attributes[j])
                << i << " " << j;
        }
    }
    EXPECT_EQ(Pen(), Pen::pack(Attribute()));
}

TEST(PenTest, UnpackingIntoAnAttributeReplacesEveryField) {
    // Starts with values in every field, so one that unpackInto leaves unwritten fails the
    // comparison.
    Attribute target(CellColor::ansi256(3), CellColor::trueColor(9, 9, 9), CharacterStyle(0x7F),
                     UnderlineStyle::dotted, CellColor::ansi256(1));
    Pen().unpackInto(target);
    EXPECT_EQ(target, Attribute());
}

}  // namespace
}  // namespace tervix
