/*
 * Pins down how the renderer's caches behave when they fill up, are cleared or are asked with an
 * outdated handle. The font registry refuses new fonts once full, while the set of empty glyphs
 * and the metrics cache drop their whole contents and start again. Tokens go on counting through
 * such a clearing, so a token handed out before it is not given to another font afterwards. The
 * metrics tests measure a real font; the others use made-up keys.
 */
#include "tervix/gpu/renderer_caches.h"

#include <gtest/gtest.h>

#include "tervix/render/font_set.h"

namespace tervix::gpu {
namespace {

// Tokens are handed out from 1 upwards, so face 7 has token 7. A full registry still finds the
// fonts it knows, but refuses a new face and also a known face at a new size. Clearing makes room
// without resetting the counter: the next token is 4097, even for fonts seen before.
TEST(RasterFontRegistryTest, FullRegistryRefusesAndTokensNeverRepeat) {
    RasterFontRegistry registry;
    for (std::uint64_t face = 1; face <= 4096; ++face)
        ASSERT_EQ(registry.intern({face, 12}), static_cast<std::uint32_t>(face));
    // The same face at the same size is the same font; another size is not.
    EXPECT_EQ(registry.intern({7, 12}), 7u);
    EXPECT_EQ(registry.intern({7, -0.0 + 12.0}), 7u);
    EXPECT_FALSE(registry.intern({7, 24}));
    EXPECT_FALSE(registry.intern({5000, 12}));
    registry.removeAll();
    EXPECT_EQ(registry.intern({5000, 12}), 4097u);
    EXPECT_EQ(registry.intern({1, 12}), 4098u);
}

// The set is emptied when a new glyph arrives while it holds 4096. With 8193 glyphs that happens
// at the 4097th and at the 8193rd, which leaves one glyph, two evictions and a high water of 4096.
// Each glyph is inserted twice, so in the case at the limit the last repeat meets a full set and
// still must not empty it.
TEST(PermanentEmptyGlyphCacheTest, EvictionsAndHighWater) {
    struct Case {
        const char* name;
        int inserted;
        std::size_t count;
        std::int64_t evictions, highWater;
    } cases[] = {{"below the limit", 10, 10, 0, 10},
                 {"at the limit", 4096, 4096, 0, 4096},
                 {"the 4097th empties the set first", 4097, 1, 1, 4096},
                 {"twice round", 8193, 1, 2, 4096}};
    for (const Case& c : cases) {
        PermanentEmptyGlyphCache cache;
        for (int i = 0; i < c.inserted; ++i) {
            cache.insert({1, static_cast<std::uint32_t>(i)});
            cache.insert({1, static_cast<std::uint32_t>(i)});  // a repeat changes nothing
        }
        EXPECT_EQ(cache.count(), c.count) << c.name;
        EXPECT_EQ(cache.evictionCount(), c.evictions) << c.name;
        EXPECT_EQ(cache.highWaterCount(), c.highWater) << c.name;
    }
}

// One key may be stored as drawable and as permanently empty at once. The drawable entry hides the
// empty mark, which shows again once the drawables are removed. Clearing everything counts as one
// eviction however many glyphs the set held; here there were two.
TEST(GlyphBitmapResultCacheTest, LookupsAndRemoval) {
    GlyphBitmapResultCache cache;
    const GlyphEntry entry{{1, 1, 4, 5}, 4, 5, 0, -1, false, GlyphAtlasKind::grayscale};
    cache.store({1, 10}, entry);
    cache.permanentEmpty().insert({1, 10});
    cache.permanentEmpty().insert({1, 11});
    EXPECT_EQ(cache.lookup({1, 10}).kind, GlyphLookupKind::drawable);  // drawable wins
    EXPECT_EQ(cache.lookup({1, 10}).entry, entry);
    EXPECT_EQ(cache.lookup({1, 11}).kind, GlyphLookupKind::permanentlyEmpty);
    EXPECT_EQ(cache.lookup({2, 10}).kind, GlyphLookupKind::miss);
    cache.removeDrawables();
    EXPECT_EQ(cache.lookup({1, 10}).kind, GlyphLookupKind::permanentlyEmpty);
    cache.removeAll();
    EXPECT_EQ(cache.lookup({1, 11}).kind, GlyphLookupKind::miss);
    EXPECT_EQ(cache.permanentEmpty().evictionCount(), 1);
    cache.removeAll();  // an empty set is not evicted again
    EXPECT_EQ(cache.permanentEmpty().evictionCount(), 1);
}

class GlyphMetricsCacheTest : public ::testing::Test {
  protected:
    // Loaded once for all tests of the suite. The tests hand the cache references and pointers to
    // faces of this set, so it has to outlive every cache.
    static void SetUpTestSuite() {
        fonts = render::FontSet::load("DejaVu Sans Mono", 12, 1).value();
    }
    static inline std::shared_ptr<render::FontSet> fonts;
    const render::FontFace& normal() { return *fonts->normal(); }
    const render::FontFace& bold() { return *fonts->bold(); }
};

TEST_F(GlyphMetricsCacheTest, InterningAndMeasuring) {
    // The first limit is for glyph entries, the second for fonts.
    GlyphMetricsCache cache(16, 4);
    GlyphMetricsFont f = cache.intern(normal(), nullptr, 2);
    EXPECT_EQ(f.fittingFont, &normal());  // no fitting face: it fits itself
    // Naming the face itself as its fitting face is the same as naming none, so both get one
    // token. Another scale makes another font.
    EXPECT_EQ(cache.intern(normal(), &normal(), 2).token, f.token);
    EXPECT_NE(cache.intern(normal(), &normal(), 1).token, f.token);
    const std::uint32_t glyph = normal().glyphFor(U'M');
    const GlyphMetricsLookup miss = cache.metrics(f, glyph);
    EXPECT_FALSE(miss.cacheHit);
    const render::GlyphBounds b = normal().bounds(glyph);
    // Metrics are held at the font's scale, here 2: the 12 point face reports a font size of 24,
    // and ink and advance are twice what the face itself gives.
    EXPECT_DOUBLE_EQ(miss.metrics.inkWidth, 2 * b.width);
    EXPECT_DOUBLE_EQ(miss.metrics.inkY, 2 * b.minY);
    EXPECT_DOUBLE_EQ(miss.metrics.horizontalAdvance, 2 * normal().advance(glyph));
    EXPECT_DOUBLE_EQ(miss.metrics.fontSize, 24);
    EXPECT_EQ(miss.metrics.fitInkSizeScale, 1);  // not a colour face
    EXPECT_TRUE(cache.metrics(f, glyph).cacheHit);
}

TEST_F(GlyphMetricsCacheTest, DiscardsByGeneration) {
    // Entry limit: the request that finds the map full discards it and is
    // then the only entry, under a new token.
    GlyphMetricsCache cache(3, 8);
    GlyphMetricsFont f = cache.intern(normal(), nullptr, 1);
    for (char32_t c : {U'a', U'b', U'c'})
        cache.metrics(f, normal().glyphFor(c));
    const std::uint32_t oldToken = f.token;
    // The handle is passed by reference and updated: the fourth glyph finds three entries, the
    // cache moves to generation 2, and f comes back with a new token.
    EXPECT_FALSE(cache.metrics(f, normal().glyphFor(U'd')).cacheHit);
    EXPECT_EQ(cache.generation(), 2u);
    EXPECT_EQ(cache.lastDiscardReason(), GlyphMetricsDiscardReason::entryLimit);
    EXPECT_EQ(cache.entryCount(), 1u);
    EXPECT_NE(f.token, oldToken);
    // A handle from an earlier generation is re-interned on use.
    GlyphMetricsFont stale = f;
    // Only the generation is set back, as if the handle had been kept since before the discard.
    // The lookup has to notice this, fetch the current token and then find the entry for 'd'.
    stale.generation = 1;
    EXPECT_TRUE(cache.metrics(stale, normal().glyphFor(U'd')).cacheHit);
    EXPECT_EQ(stale.token, f.token);

    // Font limit: the (maxFonts + 1)th font discards before it registers.
    GlyphMetricsCache fonts2(100, 2);
    fonts2.intern(normal(), nullptr, 1);
    fonts2.intern(bold(), nullptr, 1);
    EXPECT_EQ(fonts2.generation(), 1u);
    // The third font finds two registered, so both are dropped and it is alone in generation 2.
    // The high water still tells of the two.
    const GlyphMetricsFont third = fonts2.intern(normal(), nullptr, 3);
    EXPECT_EQ(fonts2.generation(), 2u);
    EXPECT_EQ(third.generation, 2u);
    EXPECT_EQ(third.token, 3u);  // tokens keep counting
    EXPECT_EQ(fonts2.lastDiscardReason(), GlyphMetricsDiscardReason::fontLimit);
    EXPECT_EQ(fonts2.fontCount(), 1u);
    EXPECT_EQ(fonts2.fontRegistryHighWater(), 2u);
}

// Event counts are summed, 3 + 4 = 7, while a high water takes the larger side. One of the two is
// larger in a and the other in b, so simply keeping or overwriting the value would fail.
TEST(ProfileCountersTest, MergingAddsEventsAndKeepsTheLargerHighWater) {
    GpuProfileCounters a, b;
    a.rasterizations = 3;
    a.negativeCacheHighWater = 10;
    a.metricsFontRegistryHighWater = 1;
    b.rasterizations = 4;
    b.negativeCacheHighWater = 7;
    b.metricsFontRegistryHighWater = 5;
    b.rowsRebuilt = 2;
    addProfileCounters(a, b);
    EXPECT_EQ(a.rasterizations, 7);
    EXPECT_EQ(a.negativeCacheHighWater, 10);
    EXPECT_EQ(a.metricsFontRegistryHighWater, 5);
    EXPECT_EQ(a.rowsRebuilt, 2);
}

}  // namespace
}  // namespace tervix::gpu
