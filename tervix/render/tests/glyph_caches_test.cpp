// The caches that keep output from costing font look-ups and rasterising
// while it streams: a character's fallback face is resolved once, as
// fontconfig would resolve it alone, and a glyph the screen keeps showing
// stays rasterised however many other glyphs and colours pass by.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/render/font_set.h"
#include "tervix/render/qpainter_canvas.h"

#ifdef ORVANE_COUNTS_ALLOCATIONS
#include "bench/allocation_counter.h"
#endif

namespace tervix::render {
namespace {

class GlyphCaches : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto loaded = FontSet::load("DejaVu Sans Mono", 12, 1);
        ASSERT_TRUE(loaded) << loaded.error().message;
        fonts = loaded.value();
    }
    static inline std::shared_ptr<FontSet> fonts;
};

// What fontconfig offers for the one character, searched on its own: the
// path of the first font that has it, or "" for none.
std::string fontconfigsOwnChoice(char32_t scalar, bool emoji) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* charset = FcCharSetCreate();
    FcCharSetAddChar(charset, scalar);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    if (emoji) {
        FcPatternAddBool(pattern, FC_COLOR, FcTrue);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("emoji"));
    }
    FcPatternAddDouble(pattern, FC_SIZE, 12);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    std::string chosen;
    if (FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result)) {
        for (int i = 0; i < sorted->nfont && chosen.empty(); ++i) {
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
                !FcCharSetHasChar(has, scalar) ||
                FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index);
            auto face = FontFace::open(reinterpret_cast<const char*>(file), index, 12);
            if (face && face.value()->hasGlyph(scalar)) chosen = reinterpret_cast<const char*>(file);
        }
        FcFontSetDestroy(sorted);
    }
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    return chosen;
}

TEST_F(GlyphCaches, EachCharacterGetsTheFaceFontconfigOffersForItAlone) {
    const FontFace& base = *fonts->normal();
    const struct {
        char32_t scalar;
        bool emoji;
    } characters[] = {
        {U'\u4E2D', false},  {U'\u8A9E', false},  {U'\u3042', false},  {U'\uAC00', false},
        {U'\u05D0', false},  {U'\u0627', false},  {U'\u0915', false},  {U'\u0E01', false},
        {U'\u2603', false},  {U'\u2603', true},   {U'\U0001F600', true}, {U'\U0001F600', false},
        {U'\U0001F468', true}, {U'\u2764', true}, {U'\U0001D400', false}, {U'\uE000', false},
        {U'\U0010FFFD', false},
    };
    for (const auto& c : characters) {
        SCOPED_TRACE(::testing::Message() << std::hex << std::uint32_t(c.scalar) << (c.emoji ? " emoji" : ""));
        if (!c.emoji && base.hasGlyph(c.scalar)) continue;  // the base's own
        const std::string expected = fontconfigsOwnChoice(c.scalar, c.emoji);
        const FontFace& face = fonts->faceFor(base, c.scalar, c.emoji);
        if (expected.empty())
            EXPECT_TRUE(&face == &base || &face == fonts->normal().get());
        else
            EXPECT_EQ(face.path(), expected);
        // Asked again: the same face, from the cache.
        EXPECT_EQ(&fonts->faceFor(base, c.scalar, c.emoji), &face);
    }
}

#ifdef ORVANE_COUNTS_ALLOCATIONS
// A stream of ideographs and Hangul, more than a screen holds: the second
// pass resolves nothing again.
TEST_F(GlyphCaches, AResolvedCharacterIsNeverLookedUpAgain) {
    const FontFace& base = *fonts->normal();
    auto pass = [&] {
        for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c) fonts->faceFor(base, c, false);
        for (char32_t c = 0xAC00; c < 0xAC00 + 1000; ++c) fonts->faceFor(base, c, false);
    };
    pass();
    const std::uint64_t before = bench::allocations();
    pass();
    EXPECT_EQ(bench::allocations() - before, 0u);
}
#endif

// A glyph the screen keeps showing is drawn from the same image while text
// in thousands of colours, and thousands of other glyphs, pass by; so is an
// emoji.
TEST_F(GlyphCaches, AGlyphKeptOnScreenStaysRasterisedAmongManyOthers) {
    GlyphImageCache cache;
    const FontFace& text = *fonts->normal();
    const std::uint32_t shown = text.glyphFor(U'M');
    const FrameColor grey{0.8, 0.8, 0.8, 1};
    const qint64 shownImage = cache.get(text, shown, 16, grey).image.cacheKey();
    const FontFace& emojiFace = fonts->faceFor(text, 0x1F600, true);
    const bool colourEmoji = emojiFace.isColor();
    const std::uint32_t emoji = emojiFace.glyphFor(0x1F600);
    const qint64 emojiImage = colourEmoji ? cache.get(emojiFace, emoji, 16, grey).image.cacheKey() : 0;

    const std::u32string letters = U"abcdefghijklmnopqrstuvwxyz0123456789";
    for (int n = 0; n < 40000; ++n) {
        // Every word in its own true colour.
        const FrameColor colour{double(n % 251) / 250, double(n % 241) / 240, double(n % 239) / 238, 1};
        cache.get(text, text.glyphFor(letters[std::size_t(n) % letters.size()]), 16, colour);
        if (n % 500 == 0) {
            EXPECT_EQ(cache.get(text, shown, 16, grey).image.cacheKey(), shownImage) << n;
            if (colourEmoji) {
                EXPECT_EQ(cache.get(emojiFace, emoji, 16, grey).image.cacheKey(), emojiImage) << n;
            }
        }
    }
}

}  // namespace
}  // namespace tervix::render
