/*
 * Tests the layer that turns a font glyph or a custom shape into a place in an atlas, rasterising
 * on a miss and remembering the result. Lookups go through a token for face and pixel size, and
 * drawable and empty results are remembered apart. The counters show which path a lookup took.
 * Small one-page atlases let a few large custom glyphs force growth, emptying and refusal, so the
 * tests can see which remembered entries survive each.
 */
#include "tervix/gpu/glyph_entries.h"

#include <gtest/gtest.h>

#include "tervix/gpu/cpu_gpu_backend.h"
#include "tervix/gpu/custom_glyphs.h"
#include "tervix/render/font_set.h"

namespace tervix::gpu {
namespace {

class GlyphEntriesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        fonts = render::FontSet::load("DejaVu Sans Mono", 12, 1).value();
    }
    static inline std::shared_ptr<render::FontSet> fonts;

    void SetUp() override {
        GlyphEntriesOptions options;
        options.atlasSize = 256;
        options.grayscaleMaxSize = 512;
        // One page: full at its largest side, an atlas empties itself.
        options.maxPages = 1;
        options.profileStats = true;
        entries = GlyphEntries::create(backend, options);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use entries
        // without checking it.
        ASSERT_TRUE(entries);
        entries->grayscaleAtlas().setLogSink([](std::string_view) {});
        entries->colorAtlas().setLogSink([](std::string_view) {});
    }
    std::optional<ResolvedGlyph> resolve(const render::FontFace& face, char32_t c,
                                         double scale = 1) {
        // This starts empty on each call, so whatever one lookup passes on to the next is held by
        // entries. The token takes the scaled size: 12 points at scale 2 register as 24.
        std::optional<GlyphMetricsFont> metricsFont;
        const std::uint32_t token = entries->rasterFontToken(face, face.pointSize() * scale);
        return entries->glyphEntry(token, face, scale, metricsFont, face.glyphFor(c));
    }

    // Members are destroyed in reverse order, so the backend outlives the entries created on it.
    // Keep it declared first.
    CpuGpuBackend backend;
    std::unique_ptr<GlyphEntries> entries;
};

TEST_F(GlyphEntriesTest, ALetterIsRasterisedOnceAndASpaceNever) {
    const render::FontFace& face = *fonts->normal();
    const auto first = resolve(face, U'g');
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->metrics);
    EXPECT_EQ(first->entry.atlasKind, GlyphAtlasKind::grayscale);
    EXPECT_LT(first->entry.bearingY, 0);  // the descender reaches below the baseline
    const auto again = resolve(face, U'g');
    ASSERT_TRUE(again);
    // Metrics come back with the lookup that rasterised the glyph, not with a hit on the
    // remembered entry.
    EXPECT_FALSE(again->metrics);
    EXPECT_EQ(again->entry, first->entry);
    EXPECT_FALSE(resolve(face, U' '));
    EXPECT_FALSE(resolve(face, U' '));
    // Four lookups were made: the first 'g' is rasterised and the second is a hit; the first space
    // gives an empty result, which is remembered, and the second space is answered from that
    // memory.
    const GpuProfileCounters& c = entries->counters;
    EXPECT_EQ(c.rasterizations, 1);  // the space never reached the rasteriser
    EXPECT_EQ(c.glyphAtlasHits, 1);
    EXPECT_EQ(c.permanentEmptyHits, 1);
    EXPECT_EQ(c.emptyRasterizationResults, 1);
    EXPECT_EQ(c.glyphAtlasLookups, 4);
}

TEST_F(GlyphEntriesTest, EmojiGoToTheColourAtlasScaledToTheCell) {
    const render::FontFace& face = *fonts->normal();
    const render::FontFace& emoji = fonts->faceFor(face, U'🚀', true);
    ASSERT_TRUE(emoji.isColor());
    const auto resolved = resolve(emoji, U'🚀', 2);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->entry.isColor);
    EXPECT_EQ(resolved->entry.atlasKind, GlyphAtlasKind::color);
    // The strike (over 100 pixels) was brought to about the em of 24 pixels.
    EXPECT_LE(resolved->entry.height, 32);
    EXPECT_GE(resolved->entry.height, 16);
}

TEST_F(GlyphEntriesTest, AtlasGrowthAndResetInvalidate) {
    // Large custom glyphs fill the 256 grayscale atlas: growth keeps the
    // entries, the reset at the maximum drops them.
    const auto first = entries->customGlyphEntry(0x2588, 100, 100, 1, 0, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(entries->customGlyphEntry(0x2588, 100, 100, 1, 0, false)->region, first->region);
    // Cleared here so that a true value below can come only from the growth.
    entries->atlasInvalidatedDuringBuild = false;
    int code = 0x2500;
    // Four 100 x 100 glyphs fit a side of 256 and the block is one of them, so the fourth new code
    // point makes the atlas grow. A fresh code each time avoids a hit on a remembered entry.
    while (entries->grayscaleAtlas().size() == 256)
        ASSERT_TRUE(entries->customGlyphEntry(code++, 100, 100, 1, 1, false));
    // Growth raises this flag even though the remembered region stays the same.
    EXPECT_TRUE(entries->atlasInvalidatedDuringBuild);
    EXPECT_EQ(entries->counters.grayscaleAtlasGrows, 1);
    EXPECT_EQ(entries->customGlyphEntry(0x2588, 100, 100, 1, 0, false)->region, first->region);
    const auto letter = resolve(*fonts->normal(), U'x');
    ASSERT_TRUE(letter);
    // At most 25 such glyphs fit a side of 512, five shelves of five at 102 pixels each, so the
    // codes stay within the box drawing range before the atlas empties itself.
    while (entries->counters.grayscaleAtlasResets == 0)
        ASSERT_TRUE(entries->customGlyphEntry(code++, 100, 100, 1, 1, false));
    EXPECT_EQ(entries->bitmapCache().drawableCount(), 0u);
    // The letter is rasterised again into the emptied atlas.
    const std::int64_t rasterized = entries->counters.rasterizations;
    ASSERT_TRUE(resolve(*fonts->normal(), U'x'));
    EXPECT_EQ(entries->counters.rasterizations, rasterized + 1);
}

TEST_F(GlyphEntriesTest, AFrozenFullAtlasSkipsTheGlyphAndTriesAgainLater) {
    entries->grayscaleAtlas().setFrozen(true);
    // One glyph nearly fills the 256 side; no letter fits beside or below it.
    ASSERT_TRUE(entries->customGlyphEntry(0x2588, 250, 250, 1, 0, false));
    const std::int64_t rasterized = entries->counters.rasterizations;
    // The block with its border leaves 4 pixels free. The letter is rasterised before a place is
    // found missing, so each refused try costs one rasterisation, and the glyph must stay
    // unremembered for a later try to succeed.
    EXPECT_FALSE(resolve(*fonts->normal(), U'A'));
    EXPECT_EQ(entries->grayscaleAtlas().size(), 256);
    EXPECT_FALSE(resolve(*fonts->normal(), U'A'));
    EXPECT_EQ(entries->counters.rasterizations, rasterized + 2);  // never remembered as empty
    entries->grayscaleAtlas().setFrozen(false);
    EXPECT_TRUE(resolve(*fonts->normal(), U'A'));
    EXPECT_EQ(entries->grayscaleAtlas().size(), 512);
}

TEST_F(GlyphEntriesTest, FullFontRegistryEmptiesGlyphEntriesAndKeepsCounting) {
    const render::FontFace& face = *fonts->normal();
    ASSERT_TRUE(resolve(face, U'a'));
    ASSERT_FALSE(resolve(face, U' '));
    // The lookups above registered the face at its own size; these 4095 other sizes bring the
    // registry to 4096 without dropping anything.
    for (int i = 1; i < 4096; ++i)
        entries->rasterFontToken(face, 100 + i);
    EXPECT_EQ(entries->bitmapCache().drawableCount(), 1u);
    // One size more empties the registry and the glyphs filed under its tokens. Numbering goes on
    // at 4097 instead of starting over, so an old token cannot come to mean another font.
    EXPECT_EQ(entries->rasterFontToken(face, 99), 4097u);
    EXPECT_EQ(entries->bitmapCache().drawableCount(), 0u);
    EXPECT_EQ(entries->bitmapCache().permanentEmpty().count(), 0u);
    EXPECT_EQ(entries->counters.rasterFontRegistryTeardowns, 1);
    EXPECT_EQ(entries->counters.negativeCacheEvictions, 1);
}

TEST(CustomGlyphTest, BitmapsOfTheShapes) {
    struct Case {
        const char* name;
        std::uint32_t codePoint;
        bool drawn;
    } cases[] = {{"box drawing", 0x2500, true},        {"full block", 0x2588, true},
                 {"light shade", 0x2591, true},        {"solid Powerline", 0xE0B0, true},
                 {"outline Powerline", 0xE0B1, false}, {"a letter", 'A', false}};
    // No value means the shape is not drawn here, as for the outline Powerline glyph and plain
    // letters; a zero width, below, gives none either.
    for (const Case& c : cases)
        EXPECT_EQ(renderCustomGlyphBitmap(c.codePoint, 8, 16, 1, 1, false).has_value(), c.drawn)
            << c.name;
    EXPECT_FALSE(renderCustomGlyphBitmap(0x2588, 0, 16, 1, 0, false));

    auto alphaAt = [](const std::vector<std::uint8_t>& b, int width, int x, int y) {
        return b[(static_cast<std::size_t>(y) * width + x) * 4 + 3];
    };
    const auto full = *renderCustomGlyphBitmap(0x2588, 8, 16, 1, 0, false);
    const auto light = *renderCustomGlyphBitmap(0x2591, 8, 16, 1, 0, false);
    EXPECT_EQ(alphaAt(full, 8, 3, 7), 255);
    // Light shade covers a quarter: 255 / 4 is 63.75, so 64 give or take one for rounding.
    EXPECT_NEAR(alphaAt(light, 8, 3, 7), 64, 1);
    // U+E0B6: flat side on the right, bulge reaching the left edge at mid-height.
    const auto disc = *renderCustomGlyphBitmap(0xE0B6, 8, 16, 1, 0, true);
    EXPECT_EQ(alphaAt(disc, 8, 7, 1), 255);
    EXPECT_EQ(alphaAt(disc, 8, 7, 14), 255);
    // The curve only touches the left edge, so coverage there is partial and the test asks for a
    // lower bound.
    EXPECT_GT(alphaAt(disc, 8, 0, 8), 100);
    EXPECT_EQ(alphaAt(disc, 8, 0, 0), 0);
    // Thickness is part of the shape: 1 and 2 pixel lines differ.
    EXPECT_NE(*renderCustomGlyphBitmap(0x2500, 8, 16, 1, 1, false),
              *renderCustomGlyphBitmap(0x2500, 8, 16, 1, 2, false));
}

}  // namespace
}  // namespace tervix::gpu
