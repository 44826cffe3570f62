/*
 * Shapes short texts with a small cache and checks when an entry is reused, added or evicted, and
 * how a text is split into runs of glyphs. The helper supplies the font and the string indices, so
 * a test states only the text, the tag and, where needed, the face.
 */
#include "tervix/gpu/shaper_cache.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tervix::gpu {
namespace {

class ShaperCacheTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        fonts = render::FontSet::load("DejaVu Sans Mono", 12, 1).value();
    }
    static inline std::shared_ptr<render::FontSet> fonts;

    // Numbers the characters 0, 1, 2 and so on, so the stringIndices of a result read directly as
    // positions in the text. Without a face the normal one is used.
    const ShaperRun* shape(ShaperCache& cache, std::u32string_view text, std::uint64_t tag = 0,
                           const render::FontFace* face = nullptr) {
        ordinals.resize(text.size());
        std::iota(ordinals.begin(), ordinals.end(), 0);
        return cache.shape(*fonts, face ? *face : *fonts->normal(), text, ordinals, tag);
    }
    std::vector<int> ordinals;
};

TEST_F(ShaperCacheTest, EntriesByFaceTextAndTagEvictedByFirstInsertion) {
    ShaperCache cache(3);
    EXPECT_FALSE(shape(cache, U""));
    EXPECT_EQ(cache.size(), 0u);
    ASSERT_TRUE(shape(cache, U"one"));
    shape(cache, U"one");
    EXPECT_EQ(cache.size(), 1u);
    shape(cache, U"one", 42);  // a fallback tag separates entries
    shape(cache, U"one", 0, fonts->bold().get());
    EXPECT_EQ(cache.size(), 3u);
    shape(cache, U"one");  // used last, still the oldest inserted
    // The cache is full with three entries, so this one evicts the plain "one". Its repeated use
    // did not renew its place; the entry with tag 42 came later and stays.
    shape(cache, U"two");
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_FALSE(cache.contains({fonts->normal()->id(), 12, U"one", 0}));
    EXPECT_TRUE(cache.contains({fonts->normal()->id(), 12, U"one", 42}));
}

TEST_F(ShaperCacheTest, RunsAreLeftToRightAndSplitWhereAFallbackFaceIsNeeded) {
    ShaperCache cache;
    const ShaperRun* run = shape(cache, U"\u0627ab");  // an Arabic letter, then Latin
    ASSERT_TRUE(run);
    std::vector<int> indices;
    // Starting at -1 lets a first glyph at x = 0 pass the strictly increasing check.
    double lastX = -1;
    for (const ShaperGlyphRun& r : run->glyphRuns)
        for (std::size_t i = 0; i < r.glyphs.size(); ++i) {
            indices.push_back(r.stringIndices[i]);
            if (&r == &run->glyphRuns.front()) {
                EXPECT_GT(r.positions[i].x, lastX);
                lastX = r.positions[i].x;
            }
        }
    // The Arabic letter keeps index 0 at the front: the shaper leaves the order as given and does
    // not reverse right-to-left text.
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2}));
    const ShaperRun* mixed = shape(cache, U"a🚀b");
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->glyphRuns.size(), 3u);
    EXPECT_TRUE(mixed->glyphRuns[1].font->isColor());
    EXPECT_EQ(mixed->glyphCount, 3u);
}

}  // namespace
}  // namespace tervix::gpu
