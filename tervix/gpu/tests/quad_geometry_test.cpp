/*
 * Checks the geometry behind GPU quads against numbers worked out by hand: cutting quads at a
 * clip, doubling lines, splitting underlines into segments and placing images. The functions are
 * called directly, with no backend, font or terminal, and no test depends on another. Most tests
 * run a table of cases and print the case's name or mode on failure. Rectangles come in two forms
 * here: quads are given by two corners, image placements by origin and size.
 */
#include "tervix/gpu/quad_geometry.h"

#include <gtest/gtest.h>

namespace tervix::gpu {
namespace {

using Mode = BufferLine::RenderLineMode;

// The texture range shrinks by the same share as the side that is cut. In "right half cut", x runs
// from 6 to 14 and stops at 10, half of its width, so u1 falls from 1 to 0.5. In "top cut", y from
// 8 to 12 stops at 10, so v1 falls from 0.8 to 0.6, halfway from 0.4. A quad with no area left
// gives no result.
TEST(QuadGeometryTest, ClippingKeepsTextureCoordinatesInProportion) {
    const ClipRect clip{0, 0, 10, 10};
    struct Case {
        const char* name;
        TexturedQuad in;
        std::optional<TexturedQuad> out;
    } cases[] = {
        {"inside", {{1, 1, 5, 5}, 0, 0, 1, 1}, TexturedQuad{{1, 1, 5, 5}, 0, 0, 1, 1}},
        {"right half cut", {{6, 0, 14, 4}, 0, 0, 1, 1}, TexturedQuad{{6, 0, 10, 4}, 0, 0, 0.5f, 1}},
        {"top cut",
         {{0, 8, 2, 12}, 0.2f, 0.4f, 0.4f, 0.8f},
         TexturedQuad{{0, 8, 2, 10}, 0.2f, 0.4f, 0.4f, 0.6f}},
        {"wholly outside", {{11, 0, 12, 4}, 0, 0, 1, 1}, std::nullopt},
        {"empty quad", {{3, 3, 3, 5}, 0, 0, 1, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = clipRect(c.in, clip);
        // Stops the test when one side has a quad and the other has none, so the expected quad can
        // be read below whenever there is a result.
        ASSERT_EQ(got.has_value(), c.out.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->rect, c.out->rect) << c.name;
            EXPECT_FLOAT_EQ(got->u1, c.out->u1) << c.name;
            EXPECT_FLOAT_EQ(got->v1, c.out->v1) << c.name;
            EXPECT_FLOAT_EQ(got->u0, c.out->u0) << c.name;
        }
    }
    // Without a clip nothing changes, even an empty rectangle.
    EXPECT_EQ(clipRect(QuadRect{3, 3, 3, 5}, std::nullopt), (QuadRect{3, 3, 3, 5}));
}

// Every mode but single doubles x about zero: 10 to 20 becomes 20 to 40. The two double-height
// modes also stretch y to pivot + 2 * (y - pivot). With pivot 116, the range 100 to 116 becomes 84
// to 116; with pivot 100 it becomes 100 to 132.
TEST(QuadGeometryTest, LineModesDoubleXAndStretchYAboutThePivot) {
    struct Case {
        Mode mode;
        double pivot;
        QuadRect out;
    } cases[] = {{Mode::single, 0, {10, 100, 20, 116}},
                 {Mode::doubleWidth, 0, {20, 100, 40, 116}},
                 {Mode::doubledTop, 116, {20, 84, 40, 116}},
                 {Mode::doubledDown, 100, {20, 100, 40, 132}}};
    for (const Case& c : cases)
        EXPECT_EQ((LineTransform{c.mode, c.pivot}.apply(10, 100, 20, 116)), c.out)
            << static_cast<int>(c.mode);
}

TEST(QuadGeometryTest, ImageDrawsAreTwoTrianglesOfWhite) {
    // The rectangle is origin and size, and the last argument scales points to pixels. The near
    // corner (1, 2) becomes (2, 4), and the far corner (1 + 3, 2 + 4) = (4, 6) becomes (8, 12).
    const auto draw = imageDraw(9, {1, 2, 3, 4}, {0, 0, 1, 1}, {}, std::nullopt, 2);
    ASSERT_TRUE(draw);
    EXPECT_EQ(draw->texture, 9u);
    ASSERT_EQ(draw->vertices.size(), 6u);
    EXPECT_EQ(draw->vertices[0].position, (Float2{2, 4}));
    EXPECT_EQ(draw->vertices[4].position, (Float2{8, 12}));
    EXPECT_EQ(draw->vertices[4].texCoord, (Float2{1, 1}));
    EXPECT_EQ(draw->vertices[2].texCoord, (Float2{0, 1}));
    EXPECT_EQ(draw->vertices[5].color, (Float4{1, 1, 1, 1}));
    // A clip that misses the image gives no draw at all rather than one without vertices.
    EXPECT_FALSE(imageDraw(9, {1, 2, 3, 4}, {0, 0, 1, 1}, {}, ClipRect{20, 20, 30, 30}, 2));
}

// With thickness 1 and pattern scale 2, dots are 2 wide and start every 6, dashes are 4 wide and
// start every 8. The line is centred on y = 10, so its cells start at 10 - 1/2 = 9.5. Ends given
// in reverse order yield the same segment as in normal order.
TEST(QuadGeometryTest, UnderlinePatterns) {
    struct Case {
        const char* name;
        UnderlineStyle style;
        double x0, x1, thickness, patternScale;
        std::vector<float> starts;  // x of each segment
        float length;               // of the first
    } cases[] = {
        {"single", UnderlineStyle::single, 0, 16, 1, 2, {0}, 16},
        {"single reversed", UnderlineStyle::single, 16, 0, 1, 2, {0}, 16},
        {"dotted", UnderlineStyle::dotted, 0, 16, 1, 2, {0, 6, 12}, 2},
        {"dashed", UnderlineStyle::dashed, 0, 16, 1, 2, {0, 8}, 4},
        {"patterned and empty", UnderlineStyle::dotted, 5, 5, 1, 2, {}, 0},
        {"none", UnderlineStyle::none, 0, 16, 1, 2, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<ColorCell> out;
        appendUnderlineSegments(c.x0, c.x1, 10, c.thickness, {1, 0, 0, 1}, c.style, c.patternScale,
                                {}, std::nullopt, out);
        // A different count must end the test here, since the loop uses the index of out to read
        // starts.
        ASSERT_EQ(out.size(), c.starts.size()) << c.name;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_FLOAT_EQ(out[i].position.x, c.starts[i]) << c.name;
            EXPECT_FLOAT_EQ(out[i].position.y, 9.5f) << c.name;
            EXPECT_FLOAT_EQ(out[i].size.y, 1) << c.name;
        }
        if (!out.empty()) {
            EXPECT_FLOAT_EQ(out[0].size.x, c.length) << c.name;
        }
    }
    // Curly: steps of max(thickness, scale) wide, following a sine of
    // wavelength 4 x that, with its amplitude.
    std::vector<ColorCell> curly;
    // Steps of 2 over a length of 8 make four cells, a quarter wave apart. The second is at the
    // crest, 10 + 2 - 0.5 = 11.5, and the fourth in the trough, 10 - 2 - 0.5 = 7.5.
    appendUnderlineSegments(0, 8, 10, 1, {1, 1, 1, 1}, UnderlineStyle::curly, 2, {}, std::nullopt,
                            curly);
    ASSERT_EQ(curly.size(), 4u);
    EXPECT_FLOAT_EQ(curly[1].position.y, 10 + 2 * 1 - 0.5f);  // sin(pi/2)
    EXPECT_NEAR(curly[3].position.y, 10 - 2 - 0.5, 1e-4);     // sin(3pi/2)
    // Clipped away entirely.
    std::vector<ColorCell> none;
    appendUnderlineSegments(0, 8, 10, 1, {1, 1, 1, 1}, UnderlineStyle::single, 1, {},
                            ClipRect{0, 20, 8, 30}, none);
    EXPECT_TRUE(none.empty());
}

// Each colour is multiplied by alpha / 255: 128 * 128 / 255 is about 64.25 and gives 64. With
// flipping on, the rows change places after that, and a pixel of alpha 0 loses its colour
// altogether.
TEST(QuadGeometryTest, KittyPixelsArePremultipliedAndFlipped) {
    const std::vector<std::uint8_t> pixel{255, 128, 0, 128};
    EXPECT_EQ(kittyPremultipliedRGBA(pixel, std::nullopt, std::nullopt, false),
              (std::vector<std::uint8_t>{128, 64, 0, 128}));
    const std::vector<std::uint8_t> twoRows{10, 20, 30, 255, 40, 50, 60, 0};
    EXPECT_EQ(kittyPremultipliedRGBA(twoRows, 1, 2, true),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 10, 20, 30, 255}));
    // A length that is not width x height x 4 is converted but not flipped.
    const std::vector<std::uint8_t> ragged{10, 20, 30, 255, 40, 50, 60, 255, 1, 2};
    // Both whole pixels have alpha 255, so converting leaves them as they were, and the two bytes
    // over are kept. The 10 bytes do not match 1 x 2 x 4 = 8, so the rows stay in order.
    EXPECT_EQ(kittyPremultipliedRGBA(ragged, 1, 2, true), ragged);
    EXPECT_EQ(kittyPremultipliedRGBA({1, 2, 3}, 1, 1, true), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(QuadGeometryTest, PlaceholderCellsShowTheirPartOfTheImage) {
    // A 100 x 50 image fitted into a 4 x 2 cell grid of 10 x 20 points: the
    // cell at the grid's top left shows the matching part of the texture.
    const FrameRect placement{0, 0, 40, 40};
    // The image is scaled by 40 / 100 = 0.4 to 40 x 20 and centred, so it covers y from 10 to 30.
    // The cell covers y from 20 to 40, which leaves 20 to 30 visible. That is 10 of 40 points
    // across and the half from 0.5 on in height.
    const auto g = kittyVirtualImageGeometry(0, 0, 100, 50, 100, 50, placement, {0, 20, 10, 20}, 1);
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->imageRect.width, 40);
    EXPECT_DOUBLE_EQ(g->imageRect.height, 20);
    EXPECT_DOUBLE_EQ(g->imageRect.y, 10);
    EXPECT_DOUBLE_EQ(g->visibleRect.y, 20);
    EXPECT_DOUBLE_EQ(g->visibleRect.height, 10);
    EXPECT_DOUBLE_EQ(g->uvRect.x, 0);
    EXPECT_DOUBLE_EQ(g->uvRect.width, 0.25);
    EXPECT_DOUBLE_EQ(g->uvRect.y, 0.5);  // the image's upper half, rows stored flipped
    EXPECT_DOUBLE_EQ(g->uvRect.height, 0.5);
    // A cell that does not touch the fitted image and a source area of zero width both give no
    // geometry.
    EXPECT_FALSE(
        kittyVirtualImageGeometry(0, 0, 100, 50, 100, 50, placement, {100, 100, 10, 10}, 1));
    EXPECT_FALSE(kittyVirtualImageGeometry(0, 0, 0, 50, 100, 50, placement, {0, 0, 10, 10}, 1));
}

}  // namespace
}  // namespace tervix::gpu
