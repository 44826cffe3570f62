/*
 * Checks that a Pen holds an Attribute without loss. A shared set of samples is packed and
 * unpacked, and the packed forms are compared pairwise, so two attributes whose bits collide are
 * found as well as one that comes back changed. A last test unpacks over an attribute already in
 * use.
 */
#include "tervix/core/storage/pen.h"

#include <gtest/gtest.h>

#include <vector>

namespace tervix {
namespace {

using Color = Attribute::Color;

// Every field at the edges of its range, alone and together: the packing
// must give each its own bits and give it back unchanged.
std::vector<Attribute> sampleAttributes() {
    // True colour black and palette entry 0 are both here because a zero payload must not make
    // different kinds of colour look alike.
    const std::vector<Color> colors{Color::defaultColor(),     Color::defaultInvertedColor(),
                                    Color::ansi256(0),         Color::ansi256(255),
                                    Color::trueColor(0, 0, 0), Color::trueColor(255, 128, 1)};
    std::vector<Attribute> out;
    for (const Color& fg : colors) {
        for (const Color& bg : colors)
            out.push_back(Attribute(fg, bg, CharacterStyle()));
    }
    // The lowest style bit, the highest, and all eight together.
    for (const std::uint8_t style : {0x01, 0x80, 0xFF})
        out.push_back(Attribute(Color(), Color(), CharacterStyle(style)));
    for (const UnderlineStyle underline : {UnderlineStyle::single, UnderlineStyle::dashed}) {
        for (const Color& color : colors) {
            out.push_back(Attribute(Color(), Color(), CharacterStyle::underline, underline, color));
        }
    }
    out.push_back(Attribute(Color::trueColor(1, 2, 3), Color::ansi256(7), CharacterStyle(0xFF),
                            UnderlineStyle::curly, Color::trueColor(255, 255, 255)));
    return out;
}

TEST(PenTest, PacksEveryAttributeOnceAndBack) {
    const std::vector<Attribute> attributes = sampleAttributes();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const Pen pen = Pen::pack(attributes[i]);
        EXPECT_EQ(pen.unpack(), attributes[i]) << i;
        // Pens must be equal exactly when their attributes are, so a repeated sample would do no
        // harm. Equality works both ways, so comparing with earlier samples covers each pair.
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_EQ(pen == Pen::pack(attributes[j]), attributes[i] == attributes[j])
                << i << " " << j;
        }
    }
    EXPECT_EQ(Pen(), Pen::pack(Attribute()));
}

TEST(PenTest, UnpackingIntoAnAttributeReplacesEveryField) {
    // The target starts with other values, so a field that unpacking skipped would keep its old
    // one and fail the comparison.
    Attribute target(Color::ansi256(3), Color::trueColor(9, 9, 9), CharacterStyle(0x7F),
                     UnderlineStyle::dotted, Color::ansi256(1));
    Pen().unpackInto(target);
    EXPECT_EQ(target, Attribute());
}

}  // namespace
}  // namespace tervix
