// A pane header's parts fitted into its width by need, down to widths the
// window's table of narrow headers does not reach.
#include <gtest/gtest.h>

#include "app/core/panes/header_fit.h"

namespace app {
namespace {

// The measurements stay fixed so that a case differs only in width, buttons, icons and badge, and
// its expected numbers can be added up by hand.
HeaderParts parts(int width, int buttons, std::vector<int> icons, int badge = 0) {
    HeaderParts p;
    p.width = width;
    p.lead = 14;
    p.titleLead = 4;
    p.trail = 8;
    p.spacing = 7;
    p.tile = 13;
    p.titleLeast = 15;
    p.titleFull = 40;
    p.subtitleLeast = 12;
    p.subtitleFull = 50;
    p.subtitleGap = 7;
    p.icons = std::move(icons);
    p.iconGap = 4;
    p.badge = badge;
    p.buttons = buttons;
    p.button = 24;
    p.buttonGap = 4;
    return p;
}

TEST(HeaderFit, PartsGiveWayInTheReverseOrderOfNeed) {
    struct Case {
        const char* name;
        HeaderParts in;
        HeaderFit out;
    };
    const std::vector<int> three{17, 17, 17};
    // Most widths are chosen to be used up exactly. At 300: margins 14 + 8, six buttons 6 * 24 + 5
    // * 4 = 164, title 7 + 21, tile 7 + 13 and icons 7 + 17 + 4 + 17 + 4 + 17 make 300. A title or
    // subtitle of 0 means it is not shown.
    const Case cases[] = {
        {"room for all", parts(400, 6, three), {14, true, 40, 50, 3, false, 6}},
        {"the directory, then the title's end, then the buttons go before the icons", parts(300, 6, three),
         {14, true, 21, 0, 3, false, 6}},
        {"icons go from the last, before the tile and the title's letter", parts(120, 6, three),
         {14, true, 23, 0, 1, false, 1}},
        {"the leading margin gives way for the title's letter", parts(64, 6, three), {10, false, 15, 0, 0, false, 1}},
        {"down to the least it keeps from the edge", parts(60, 6, three), {6, false, 15, 0, 0, false, 1}},
        {"no room for the title's letter: the close button alone", parts(56, 6, three), {14, false, 0, 0, 0, false, 1}},
        {"the leading margin gives way for the close button", parts(40, 6, three), {8, false, 0, 0, 0, false, 1}},
        {"narrower than the close button and its margin: nothing", parts(20, 6, three),
         {14, false, 0, 0, 0, false, 0}},
        {"unfocused: the title's letter first", parts(60, 0, three), {14, true, 18, 0, 0, false, 0}},
        {"the badge before the title's end", parts(150, 0, {}, 40), {14, true, 40, 14, 0, true, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeaderFit got = fitHeader(c.in);
        EXPECT_EQ(got.lead, c.out.lead);
        EXPECT_EQ(got.tile, c.out.tile);
        EXPECT_EQ(got.title, c.out.title);
        EXPECT_EQ(got.subtitle, c.out.subtitle);
        EXPECT_EQ(got.icons, c.out.icons);
        EXPECT_EQ(got.badge, c.out.badge);
        EXPECT_EQ(got.buttons, c.out.buttons);
        // Whatever is shown fits between the margins.
        int used = got.lead + c.in.trail;
        int shown = 0;
        // The gap goes before a part only if another part is already counted, so the first one
        // shown brings none.
        const auto add = [&](int width, int gap) {
            used += width + (shown++ ? gap : 0);
        };
        // n buttons have n - 1 gaps between them; a lone close button is just 24 wide.
        if (got.buttons) add(got.buttons * c.in.button + (got.buttons - 1) * c.in.buttonGap, c.in.spacing);
        // Title and subtitle count as one part, joined by their own gap, since a subtitle takes
        // room only beside a title.
        if (got.title) add(got.title + (got.subtitle ? c.in.subtitleGap + got.subtitle : 0), c.in.spacing);
        if (got.tile) add(c.in.tile, c.in.spacing);
        // The first icon is set off from its neighbour by the general spacing, the later ones by
        // the narrower icon gap.
        for (int i = 0; i < got.icons; ++i) add(c.in.icons[std::size_t(i)], i ? c.in.iconGap : c.in.spacing);
        if (got.badge) add(c.in.badge, c.in.spacing);
        // With nothing shown the margins alone may exceed the width, as 14 + 8 = 22 does in the
        // case of width 20, so the sum is checked only when a part is there.
        if (shown) {
            EXPECT_LE(used, c.in.width);
        }
    }
}

}  // namespace
}  // namespace app
