// The symbol-font fallback over the symbol fonts scripts/install-deps
// installs: which code points get which placement, and the fonts by size.
#include <gtest/gtest.h>

#include "app/qt/panes/symbol_font_fallback.h"
#include "tervix/render/terminal_font.h"

namespace app {
namespace {

using Placement = tervix::render::GlyphPlacementPolicy::Placement;

std::optional<Placement> placementOf(const NerdFontFallback& f, char32_t c) {
    const auto* policy = tervix::render::placementPolicyOf(f.placementPolicy(c));
    if (!policy) return std::nullopt;
    EXPECT_EQ(policy->padding, tervix::render::TerminalGlyphPadding{});
    EXPECT_FALSE(policy->maximumCellWidth);
    return policy->placement;
}

TEST(NerdFontFallback, PowerlineStretchesIconsArePlacedOthersAreLeftAlone) {
    auto shared = NerdFontFallback::shared();
    ASSERT_TRUE(shared) << "scripts/install-deps installs fonts-powerline and fonts-font-awesome";
    EXPECT_EQ(shared, NerdFontFallback::shared());
    EXPECT_EQ(shared->generation(), 1u);
    const NerdFontFallback& f = *shared;
    struct Case {
        char32_t scalar;
        std::optional<Placement> placement;
    };
    const Case cases[] = {
        {0xE0B0, Placement::stretch},  // Powerline arrow
        {0xE0A0, Placement::stretch},  // branch symbol
        {0xF000, Placement::icon},     // an icon font's first icon
        {0xF09B, Placement::icon},
        {0xE0D8, std::nullopt},        // in the private-use area, in no font
        {U'A', std::nullopt},
        {0x2500, std::nullopt},        // box drawing
        {0x1F600, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(placementOf(f, c.scalar), c.placement) << std::hex << unsigned(c.scalar);

    // Each covered code point is drawn from a font that has it.
    for (char32_t c : {char32_t(0xE0B0), char32_t(0xF000)}) {
        auto font = f.fallbackFont(13, c);
        ASSERT_TRUE(font);
        EXPECT_TRUE(font->hasGlyph(c)) << std::hex << unsigned(c);
        EXPECT_EQ(font->pointSize(), 13);
    }
    // Fonts by 1/64 point: 13.001 shares the font made at 13; 13.01 does not.
    EXPECT_EQ(f.fallbackFont(13, 0xF000), f.fallbackFont(13, 0xF000));
    EXPECT_EQ(f.fallbackFont(13.001, 0xF000), f.fallbackFont(13, 0xF000));
    auto other = f.fallbackFont(13.01, 0xF000);
    EXPECT_NE(other, f.fallbackFont(13, 0xF000));
    EXPECT_EQ(other->pointSize(), 13.01);
}

TEST(NerdFontFallback, NoProviderWithoutAFontThatCoversThePrivateUseAreas) {
    EXPECT_FALSE(NerdFontFallback::make({}));
    EXPECT_FALSE(NerdFontFallback::make({"/no/such/font.ttf", "/etc/hostname"}));
    auto one = NerdFontFallback::make({"/usr/share/fonts/opentype/PowerlineSymbols.otf"});
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->placementPolicy(0xF000));
    EXPECT_TRUE(one->placementPolicy(0xE0B0));
}

}  // namespace
}  // namespace app
