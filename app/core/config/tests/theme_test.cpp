// The chrome colours with and without a terminal colour set, and the accent's
// order of sources.
#include <gtest/gtest.h>

#include "app/core/config/colour_contrast.h"
#include "app/core/config/theme.h"

namespace app {
namespace {

// The arguments run foreground, background, cursor, palette; what is passed as nullopt stays unset
// in the result.
GhosttyColors colours(std::optional<Colour> fg, std::optional<Colour> bg, std::optional<Colour> cursor = std::nullopt,
                      std::map<int, Colour> palette = {}) {
    GhosttyColors c;
    c.foreground = fg;
    c.background = bg;
    c.cursor = cursor;
    c.palette = std::move(palette);
    return c;
}

// The ink colours follow the set's foreground and the ground colours its background,
// independently, so the rows leave out one or both. With a foreground alone, inkSoft, activeTab
// and paneStroke are that colour at 0.62, 0.16 and 0.14 opacity over the default background. With
// a background alone, the ground and the pane tint take it and the inks stay default.
TEST(Theme, ColoursFollowWhatTheImportedSetHas) {
    const Rgba fg = Theme::convert(0x102030);
    const Rgba bg = Theme::convert(0xF0E0D0);
    const Rgba white{1, 1, 1, 1};
    struct Case {
        const char* name;
        std::optional<GhosttyColors> imported;
        bool dark;
        Rgba background, paneTint, onAccent, ink, inkSoft, activeTab, paneStroke;
    };
    auto with = [](Rgba c, double a) { return Rgba{c.red, c.green, c.blue, a}; };
    const Case cases[] = {
        {"no theme, light", std::nullopt, false, Theme::defaultBackground(false), white, white,
         Theme::defaultInk(false), Theme::defaultInkSoft(false), white, Rgba{1, 1, 1, 0.75}},
        {"no theme, dark", std::nullopt, true, Rgba{0.08, 0.11, 0.14, 1}, Rgba{0.13, 0.17, 0.20, 1}, white,
         Rgba{0.90, 0.93, 0.95, 1}, Rgba{0.62, 0.70, 0.74, 1}, Rgba{0.22, 0.28, 0.32, 1}, Rgba{1, 1, 1, 0.15}},
        {"foreground only", colours(0x102030, std::nullopt), false, Theme::defaultBackground(false), white, white,
         fg, with(fg, 0.62), with(fg, 0.16), with(fg, 0.14)},
        // The light background would be 2.3:1 on the default accent.
        {"background only", colours(std::nullopt, 0xF0E0D0), true, bg, bg, Rgba{0, 0, 0, 1}, Theme::defaultInk(true),
         Theme::defaultInkSoft(true), Theme::defaultActiveTab(true), Theme::defaultPaneStroke(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No accent is configured, and the sets have neither cursor nor palette, so onAccent is
        // worked out against the default accent.
        const ThemeState s{c.imported, std::nullopt};
        EXPECT_EQ(Theme::background(s, c.dark), c.background);
        EXPECT_EQ(Theme::paneTint(s, c.dark), c.paneTint);
        EXPECT_EQ(Theme::onAccent(s), c.onAccent);
        EXPECT_EQ(Theme::ink(s, c.dark), c.ink);
        EXPECT_EQ(Theme::inkSoft(s, c.dark), c.inkSoft);
        EXPECT_EQ(Theme::activeTab(s, c.dark), c.activeTab);
        EXPECT_EQ(Theme::paneStroke(s, c.dark), c.paneStroke);
    }
}

// The soft ink is the foreground at 0.62 where that reads at 3:1 or more on
// the background and on the selected tab's fill; a theme whose own text is
// faint gets a stronger soft ink, only as strong as it needs.
TEST(Theme, SoftInkReadsOnEveryThemeAndIsRaisedOnlyWhereNeeded) {
    struct Case {
        const char* name;
        Colour foreground, background;
        // Whether the opacity has to go above 0.62 for this pair.
        bool raised;
    };
    const Case cases[] = {
        {"Nord", 0xd8dee9, 0x2e3440, true},
        {"white on black", 0xffffff, 0x000000, false},
        {"Gruvbox Light", 0x3c3836, 0xfbf1c7, true},
        {"Tempus Totus", 0x0a0a0a, 0xffffff, false},
        {"Solarized Light", 0x657b83, 0xfdf6e3, true},
        {"Solarized Dark", 0x839496, 0x002b36, true},
        {"Tokyonight Day", 0x3760bf, 0xe1e2e7, true},
        {"Selenized Light", 0x53676d, 0xfbf3db, true},
        {"Tempus Fugit", 0x4d595f, 0xfff5f3, true},
    };
    // The sets bring their own foreground and background, so the same expectations hold for both
    // appearances.
    for (const bool dark : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const ThemeState s{colours(c.foreground, c.background), std::nullopt};
            const Rgba ground = Theme::background(s, dark);
            const Rgba fill = Theme::activeTab(s, dark);
            const double opacity = Theme::softInkOpacity(s, dark);
            const Rgba soft = Theme::inkSoft(s, dark);
            EXPECT_DOUBLE_EQ(soft.alpha, opacity);
            EXPECT_EQ(opacity > 0.62, c.raised) << opacity;
            // Contrast is measured on what is seen: the tab's fill is itself translucent, so it is
            // laid over the ground first and the soft ink over that.
            for (const Rgba& under : {ground, composited(fill, ground)})
                EXPECT_GE(contrastRatio(composited(soft, under), under), 3.0);
            // A little less would not do on one of them.
            Rgba weaker = soft;
            // Taking off 0.01 has to push the contrast on at least one of the two grounds below
            // the limit, which holds the raised opacity to within 0.01 of the least that works.
            // Rows that were not raised skip this, as 0.62 may lie well above it.
            weaker.alpha -= 0.01;
            const Rgba filled = composited(fill, ground);
            if (c.raised) {
                EXPECT_LT(std::min(contrastRatio(composited(weaker, ground), ground),
                                   contrastRatio(composited(weaker, filled), filled)),
                          Theme::kLeastTextContrast);
            }
        }
}

// The selected rows' text on the accent is the theme's background where that
// reads on it, else white or black, whichever reads.
TEST(Theme, TextOnTheAccentReads) {
    struct Case {
        const char* name;
        GhosttyColors colours;
        Rgba onAccent;
    };
    // The third colour is the cursor, which becomes the accent here. Apprentice's 262626 on 6c6c6c
    // stays under 3:1, so white is used. A ground of fafafa on e0e0a0 is too faint as well, and
    // white would be no better, so black is used.
    const Case cases[] = {
        {"Nord", colours(0xd8dee9, 0x2e3440, 0xd8dee9), Theme::convert(0x2e3440)},
        {"Solarized Light", colours(0x657b83, 0xfdf6e3, 0x586e75), Theme::convert(0xfdf6e3)},
        {"Apprentice", colours(0xbcbcbc, 0x262626, 0x6c6c6c), Rgba{1, 1, 1, 1}},
        {"a light ground on a light cursor", colours(0x202020, 0xfafafa, 0xe0e0a0), Rgba{0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThemeState s{c.colours, std::nullopt};
        EXPECT_EQ(Theme::onAccent(s), c.onAccent);
        EXPECT_GE(contrastRatio(Theme::onAccent(s), Theme::accent(s)), 3.0);
    }
}

// The order is configured accent, cursor colour, palette entry 4, then the fixed colour. The
// foreground and background of 1 and 2 are nearly black, so neither could pass for an expected
// accent.
TEST(Theme, AccentTakesTheFirstSourceThatExists) {
    const Rgba fixed{0.45, 0.58, 0.92, 1};
    struct Case {
        const char* name;
        ThemeState state;
        Rgba accent;
    };
    const Case cases[] = {
        {"nothing", {}, fixed},
        {"configured over a cursor", {colours(1, 2, 0x00FF00), 0xFF0000}, Rgba{1, 0, 0, 1}},
        {"configured without a theme", {std::nullopt, 0x0000FF}, Rgba{0, 0, 1, 1}},
        {"cursor over palette 4", {colours(1, 2, 0x00FF00, {{4, 0x0000FF}}), std::nullopt}, Rgba{0, 1, 0, 1}},
        {"palette 4 without a cursor", {colours(1, 2, std::nullopt, {{4, 0x0000FF}}), std::nullopt}, Rgba{0, 0, 1, 1}},
        {"palette without entry 4", {colours(1, 2, std::nullopt, {{3, 0x0000FF}}), std::nullopt}, fixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Theme::accent(c.state), c.accent);
    }
}

// Colours are plain 0xRRGGBB numbers; the top byte is dropped and not read as alpha, which stays
// 1. In 0xFF8000 the parts are 255, 128 and 0, each divided by 255.
TEST(Theme, ConversionIgnoresBitsAboveTheLow24) {
    EXPECT_EQ(Theme::convert(0xAB336699), Theme::convert(0x336699));
    EXPECT_EQ(Theme::convert(0xFF8000), (Rgba{1, 128 / 255.0, 0, 1}));
}

}  // namespace
}  // namespace app
