// Luminance and contrast as the accessibility guidelines compute them, and
// which surfaces want light colours drawn on them.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace app
