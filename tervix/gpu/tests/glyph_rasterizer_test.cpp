/*
 * Tests the step from a font glyph to a bitmap of four-byte pixels, and the area scaling of colour
 * bitmaps. A glyph's metrics are worked out first for a face and scale, then handed to the
 * rasteriser, which reports either an empty result or a bitmap. Checks on real fonts use loose
 * bounds on ink and size, while the scaler is checked against exact bytes.
 */
#include "tervix/gpu/glyph_rasterizer.h"

#include <gtest/gtest.h>

#include "tervix/render/font_set.h"

namespace tervix::gpu {
namespace {

class GlyphRasterizerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        fonts = render::FontSet::load("DejaVu Sans Mono", 12, 1).value();
    }
    static inline std::shared_ptr<render::FontSet> fonts;

    GlyphRasterizationResult rasterize(const render::FontFace& face, char32_t c, double scale,
                                       bool smoothing = true) {
        // A new cache and rasteriser for each call keep one case from affecting the next. The
        // metrics must belong to the same glyph and scale as the drawing.
        GlyphMetricsCache cache(64, 8);
        GlyphMetricsFont f = cache.intern(face, nullptr, scale);
        GlyphRasterizer rasterizer;
        rasterizer.fontSmoothing = smoothing;
        return rasterizer.rasterize(face, face.glyphFor(c),
                                    cache.metrics(f, face.glyphFor(c)).metrics);
    }
};

TEST_F(GlyphRasterizerTest, FontSmoothingOffDrawsWholePixelsOnly) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto partlyCovered = [&](bool smoothing) {
            const auto r = rasterize(*fonts->normal(), U'g', scale, smoothing);
            EXPECT_EQ(r.kind, GlyphRasterizationKind::bitmap);
            int partial = 0, inked = 0;
            // Starting at 3 in steps of 4 visits the alpha bytes alone; values from 1 to 254 count
            // as partly covered.
            for (std::size_t i = 3; i < r.bitmap.pixels.size(); i += 4) {
                partial += r.bitmap.pixels[i] > 0 && r.bitmap.pixels[i] < 255;
                inked += r.bitmap.pixels[i] > 0;
            }
            // Without this, a blank bitmap would pass the check for no partial pixels. It is not a
            // fatal assertion because those need a function returning void.
            EXPECT_GT(inked, 10);
            return partial;
        };
        EXPECT_GT(partlyCovered(true), 5);
        EXPECT_EQ(partlyCovered(false), 0);
    }
    // Colour glyphs keep their colours.
    const render::FontFace& emoji = fonts->faceFor(*fonts->normal(), U'🎉', true);
    const auto color = rasterize(emoji, U'🎉', 1, false);
    ASSERT_EQ(color.kind, GlyphRasterizationKind::bitmap);
    EXPECT_TRUE(color.bitmap.isColor);
}

TEST_F(GlyphRasterizerTest, MonochromeGlyphsAreWhiteWithTheirCoverage) {
    for (double scale : {1.0, 2.0}) {
        const auto r = rasterize(*fonts->normal(), U'g', scale);
        ASSERT_EQ(r.kind, GlyphRasterizationKind::bitmap);
        const GlyphBitmap& b = r.bitmap;
        EXPECT_FALSE(b.isColor);
        ASSERT_EQ(b.pixels.size(), static_cast<std::size_t>(b.width) * b.height * 4);
        EXPECT_LT(b.bearingY, 0);  // the descender
        int inked = 0;
        for (std::size_t i = 0; i < b.pixels.size(); i += 4) {
            // The colour is white multiplied by coverage, so all four bytes agree: a pixel covered
            // to 128 is 128 in each channel.
            EXPECT_EQ(b.pixels[i], b.pixels[i + 3]);
            EXPECT_EQ(b.pixels[i + 1], b.pixels[i + 3]);
            EXPECT_EQ(b.pixels[i + 2], b.pixels[i + 3]);
            inked += b.pixels[i + 3] > 0;
        }
        EXPECT_GT(inked, 10);
    }
}

TEST_F(GlyphRasterizerTest, EmptyInkAndColourGlyphs) {
    EXPECT_EQ(rasterize(*fonts->normal(), U' ', 1).kind, GlyphRasterizationKind::empty);
    const render::FontFace& emoji = fonts->faceFor(*fonts->normal(), U'🎉', true);
    const auto r = rasterize(emoji, U'🎉', 1);
    ASSERT_EQ(r.kind, GlyphRasterizationKind::bitmap);
    EXPECT_TRUE(r.bitmap.isColor);
    // The fixed strike was scaled to the 12-pixel em before anything else.
    EXPECT_LE(r.bitmap.width, 18);
    EXPECT_GE(r.bitmap.width, 8);
}

TEST(ScaleBGRATest, AreaAverages) {
    // 4 x 2 to 2 x 1: each target pixel averages a 2 x 2 block.
    const std::vector<std::uint8_t> source{
        0,  0,  0,  0,  200, 200, 200, 200, 100, 0, 0, 100, 100, 0, 0, 100,
        40, 40, 40, 40, 40,  40,  40,  40,  100, 0, 0, 100, 100, 0, 0, 100,
    };
    // The left block gives (0 + 200 + 40 + 40) / 4 = 70 in each channel; the right block is
    // uniform and stays as it is.
    EXPECT_EQ(scaleBGRA(source, 4, 2, 2, 1),
              (std::vector<std::uint8_t>{70, 70, 70, 70, 100, 0, 0, 100}));
    // 1 x 1 to 3 x 3: the same pixel everywhere.
    EXPECT_EQ(scaleBGRA({1, 2, 3, 4}, 1, 1, 3, 3).size(), 36u);
    // Byte 32 is the first byte of the ninth and last pixel, so the enlargement has reached the
    // far corner.
    EXPECT_EQ(scaleBGRA({1, 2, 3, 4}, 1, 1, 3, 3)[32], 1);
}

}  // namespace
}  // namespace tervix::gpu
