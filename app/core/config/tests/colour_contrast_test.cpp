// Luminance and contrast as the accessibility guidelines compute them, and
// which surfaces want light colours drawn on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/core/config/colour_contrast.h"
#include "app/core/config/theme.h"

namespace app {
namespace {

TEST(ColourContrast, RatiosAndDarkSurfaces) {
    const Rgba black{0, 0, 0, 1}, white{1, 1, 1, 1};
    EXPECT_DOUBLE_EQ(contrastRatio(black, white), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(white, black), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(Theme::convert(0x777777), Theme::convert(0x777777)), 1.0);
    // The guidelines' own examples: #767676 on white is just above 4.5:1.
    EXPECT_NEAR(contrastRatio(Theme::convert(0x767676), white), 4.54, 0.01);
    // Nord's ink on Nord's ground, and its near-black code colour on it.
    EXPECT_NEAR(contrastRatio(Theme::convert(0xd8dee9), Theme::convert(0x2e3440)), 9.25, 0.01);
    EXPECT_LT(contrastRatio(Theme::convert(0x24292e), Theme::convert(0x373c47)), 1.5);

    struct Case {
        Colour surface;
        bool dark;
    };
    for (const Case& c :
         {Case{0x2e3440, true}, Case{0x202020, true}, Case{0x002b36, true}, Case{0x777777, false},
          Case{0xfdf6e3, false}, Case{0xffffff, false}, Case{0x000000, true}, Case{0x595959, true}})
        EXPECT_EQ(isDarkSurface(Theme::convert(c.surface)), c.dark) << std::hex << c.surface;
    // The default panes' tints of either appearance.
    EXPECT_FALSE(isDarkSurface(Theme::defaultPaneTint(false)));
    EXPECT_TRUE(isDarkSurface(Theme::defaultPaneTint(true)));

    // Drawn at its alpha over what is under it.
    const Rgba half = composited(Rgba{1, 1, 1, 0.5}, black);
    EXPECT_DOUBLE_EQ(half.red, 0.5);
    EXPECT_DOUBLE_EQ(half.alpha, 1.0);
    EXPECT_EQ(composited(Rgba{0.2, 0.4, 0.6, 1}, white), (Rgba{0.2, 0.4, 0.6, 1}));
}

// A status colour drawn as a word is shaded towards black on a light ground
// and towards white on a dark one, its hue kept, only as far as 3:1 needs.
TEST(ColourContrast, AnOpaqueInkIsShadedKeepingItsHueNoFurtherThanNeeded) {
    const Rgba amber{0.95, 0.74, 0.36, 1}, rose{0.93, 0.52, 0.60, 1};
    struct Case {
        const char* name;
        Rgba colour;
        Colour ground;
        bool shaded;
    };
    const Case cases[] = {
        {"amber on a light grey", amber, 0xe5eaef, true},
        {"amber on white", amber, 0xffffff, true},
        {"rose on Solarized Light", rose, 0xfdf6e3, true},
        {"amber on Nord", amber, 0x2e3440, false},
        {"rose on a mid grey", rose, 0x777777, true},
        {"rose on a dusky red", rose, 0x8a4a55, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rgba ground = Theme::convert(c.ground);
        const Rgba got = inkToRead(c.colour, {ground}, 3.1);
        EXPECT_GE(contrastRatio(got, ground), 3.1);
        EXPECT_EQ(!(got == c.colour), c.shaded);
        if (!c.shaded) continue;
        // The channels keep their order and, towards black, their proportions.
        EXPECT_GT(got.red, got.green);
        if (!isDarkSurface(ground)) {
            EXPECT_NEAR(got.green / got.red, c.colour.green / c.colour.red, 1e-9);
        }
        // A little less would not read.
        const double towards = isDarkSurface(ground) ? 1 : 0;
        const double amount = (got.red - c.colour.red) / (towards - c.colour.red);
        const auto mix = [&](double channel) { return channel + (towards - channel) * (amount - 0.01); };
        EXPECT_LT(contrastRatio(Rgba{mix(c.colour.red), mix(c.colour.green), mix(c.colour.blue), 1}, ground), 3.1);
    }
}

// The one rule for a text's ink: the design's shade where it reads on every
// ground given; else more opaque, only as far as needed; past full opacity,
// shaded away from the first ground, or past it where that ground is as
// light as the ink.
TEST(ColourContrast, InkToReadKeepsTheDesignWhereItCanOnEveryGround) {
    const Rgba white{1, 1, 1, 1}, black{0, 0, 0, 1};
    const Rgba paper = Theme::convert(0xfdf6e3), slate = Theme::convert(0x002b36);
    const Rgba solarizedInk = Theme::convert(0x657b83);
    const auto over = [](Rgba ground, Rgba layer, double alpha) {
        layer.alpha = alpha;
        return composited(layer, ground);
    };
    struct Case {
        const char* name;
        Rgba design;
        std::vector<Rgba> grounds;
        bool kept, opaque;
    };
    const Case cases[] = {
        {"a strong ink stays", Rgba{0.1, 0.1, 0.1, 0.9}, {paper}, true, false},
        {"a faded directory is raised, not recoloured", Rgba{0.40, 0.48, 0.51, 0.37}, {paper}, false, false},
        {"raised against a picture's black and white both", Rgba{0.235, 0.22, 0.212, 0.62},
         {paper, over(paper, black, 0.24), over(paper, white, 0.24)}, false, false},
        {"a light ink on a dark ground lightened past full opacity", Rgba{0.51, 0.58, 0.59, 1},
         {over(slate, white, 0.3)}, false, true},
        {"white on the default accent goes dark", white, {Rgba{0.45, 0.58, 0.92, 1}}, false, true},
        {"no ground, no change", solarizedInk, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rgba got = inkToRead(c.design, c.grounds, 3.3);
        EXPECT_EQ(got == c.design, c.kept);
        for (const Rgba& ground : c.grounds) EXPECT_GE(contrastRatio(composited(got, ground), ground), 3.3);
        if (c.kept) continue;
        EXPECT_EQ(got.alpha == 1.0, c.opaque);
        if (!c.opaque) {
            // The same colour, a little more opaque; a little less would not do.
            EXPECT_EQ((Rgba{got.red, got.green, got.blue, c.design.alpha}), c.design);
            Rgba weaker = got;
            weaker.alpha -= 0.01;
            double least = 21;
            for (const Rgba& ground : c.grounds)
                least = std::min(least, contrastRatio(composited(weaker, ground), ground));
            EXPECT_LT(least, 3.3);
        }
    }
    // White on the default accent reads as a grey as light as reads, not
    // black.
    const Rgba onAccent = inkToRead(white, {Rgba{0.45, 0.58, 0.92, 1}}, 3.3);
    EXPECT_GT(onAccent.red, 0.2);
    EXPECT_LT(onAccent.red, 0.35);
}

// A small text's strongest pixel shows only part of its ink: the ink is
// strong enough for that part to read too, and no stronger.
TEST(ColourContrast, InkToReadHoldsWhereASmallGlyphShowsLessOfIt) {
    const Rgba white{1, 1, 1, 1};
    const Rgba accent{0.22, 0.41, 0.80, 1}, paper = Theme::convert(0xfdf6e3);
    struct Case {
        const char* name;
        Rgba design;
        Rgba ground;
        double strength;
    };
    const Case cases[] = {
        {"a selected row's detail, white at 0.65 on the accent", Rgba{1, 1, 1, 0.65}, accent, 0.8},
        {"a soft ink on paper", Theme::convert(0x93a1a1, 0.62), paper, 0.75},
        {"a faint chevron", Rgba{0.4, 0.4, 0.4, 1}, white, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GlyphsShown shown{c.strength, 3.0};
        const Rgba full = inkToRead(c.design, {c.ground}, 3.3);
        const Rgba got = inkToRead(c.design, {c.ground}, 3.3, shown);
        const auto asShown = [&](Rgba ink) {
            ink.alpha *= c.strength;
            return contrastRatio(composited(ink, c.ground), c.ground);
        };
        // The ink that reads as an ink shows less than 3:1 from such a glyph.
        EXPECT_LT(asShown(full), 3.0);
        EXPECT_GE(asShown(got), 3.0 - 1e-3);
        EXPECT_GE(contrastRatio(composited(got, c.ground), c.ground), 3.3);
        // Glyphs that show all of their ink ask nothing more.
        EXPECT_EQ(inkToRead(c.design, {c.ground}, 3.3, GlyphsShown{1, 3.0}), full);
    }
}

}  // namespace
}  // namespace app
