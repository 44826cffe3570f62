// Kitty Unicode placeholder cells on the screen turned into image pieces:
// fitted and centred in their virtual placement's grid, matched by image
// and placement, and drawing the same pixels as a direct placement.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tervix/core/tests/kitty_test_images.h"
#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using namespace testing_support;

const std::string kPlaceholder = "\xF4\x8E\xBB\xAE";  // U+10EEEE
const std::string kRow0 = "\xCC\x85";                 // U+0305, diacritic 0
const std::string kRow1 = "\xCC\x8D";                 // U+030D, diacritic 1

// A 100 x 50 image whose pixel (x, y) is (x, y, 7, 255).
Bytes gradientImage() {
    Bytes rgba;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            rgba.insert(rgba.end(), {std::uint8_t(x), std::uint8_t(y), 7, 255});
    return rgba;
}

TEST(KittyPlaceholderPlacements, CellsShowTheirShareOfTheFittedImage) {
    TerminalOptions options = sized(20, 6);
    options.kittyGraphics.storageLimitBytesPerScreen = 10'000'000;
    ModesFixture f(options);
    f.feed(apc("a=t,f=32,s=100,v=50,o=z,i=42,q=2", b64(zlibCompress(gradientImage()))));
    f.feed(apc("a=p,U=1,i=42,c=2,r=2,q=2"));
    // Two rows of two cells; only the first cell of each row has a diacritic.
    f.feed("\x1b[38;5;42m" + kPlaceholder + kRow0 + kPlaceholder + "\r\n" + kPlaceholder + kRow1 +
           kPlaceholder + "\x1b[m");
    const auto snapshot = f.t().kittyGraphicsRenderSnapshot();
    const auto pieces = f.t().visibleKittyPlaceholderPlacements(snapshot, 10, 20);
    // Scale 0.2: a 20 x 10 image centred in the 20 x 40 grid, 15 from the top.
    ASSERT_EQ(pieces.size(), 4u);
    using R = TerminalKittyPlaceholderRect;
    EXPECT_EQ(pieces[0].destination, (R{0, 15, 10, 5}));
    EXPECT_EQ(pieces[0].source, (R{0, 0, 50, 25}));
    EXPECT_EQ(pieces[1].destination, (R{10, 15, 10, 5}));
    EXPECT_EQ(pieces[1].source, (R{50, 0, 50, 25}));
    EXPECT_EQ(pieces[2].destination, (R{0, 20, 10, 5}));
    EXPECT_EQ(pieces[2].source, (R{0, 25, 50, 25}));
    EXPECT_EQ(pieces[3].source, (R{50, 25, 50, 25}));
    for (const auto& p : pieces)
        EXPECT_EQ(p.imageId, 42u);

    // Nothing without a cell size, for an unknown image, or outside the grid.
    EXPECT_TRUE(f.t().visibleKittyPlaceholderPlacements(snapshot, 0, 20).empty());
    f.feed("\x1b[H\x1b[2J\x1b[38;5;43m" + kPlaceholder + "\x1b[38;5;42m" + kPlaceholder + kRow0 +
           "\xCC\x8E");  // column 2 of a 2-column grid
    EXPECT_TRUE(f.t()
                    .visibleKittyPlaceholderPlacements(f.t().kittyGraphicsRenderSnapshot(), 10, 20)
                    .empty());
}

TEST(KittyPlaceholderPlacements, TheLowerPlacementServesACellWithoutPlacementId) {
    TerminalOptions options = sized(20, 6);
    options.kittyGraphics.storageLimitBytesPerScreen = 10'000'000;
    ModesFixture f(options);
    f.feed(apc("a=t,f=32,s=100,v=50,o=z,i=42,q=2", b64(zlibCompress(gradientImage()))));
    f.feed(apc("a=p,U=1,i=42,p=1,c=1,r=1,z=3,q=2"));
    f.feed(apc("a=p,U=1,i=42,p=2,c=1,r=1,z=-3,q=2"));
    f.feed(apc("a=p,U=1,i=42,p=3,c=1,r=1,z=-3,q=2"));
    f.feed("\x1b[38;5;42m" + kPlaceholder);
    f.feed("\x1b[58;5;1m" + kPlaceholder + "\x1b[m");
    const auto snapshot = f.t().kittyGraphicsRenderSnapshot();
    const auto pieces = f.t().visibleKittyPlaceholderPlacements(snapshot, 10, 20);
    ASSERT_EQ(pieces.size(), 2u);
    std::uint64_t tokenOf[4] = {};
    for (const auto& p : snapshot.placements)
        tokenOf[p.placementId] = p.token;
    EXPECT_EQ(pieces[0].token, tokenOf[2]);
    EXPECT_EQ(pieces[1].token, tokenOf[1]);
}

// The pixels a cell grid shows, sampled at each pixel's centre.
using Raster = std::vector<std::uint32_t>;

std::uint32_t imagePixel(const Bytes& rgba, double x, double y) {
    const int ix = std::clamp(int(std::floor(x)), 0, 99),
              iy = std::clamp(int(std::floor(y)), 0, 49);
    const std::size_t o = (std::size_t(iy) * 100 + ix) * 4;
    return rgba[o] << 16 | rgba[o + 1] << 8 | rgba[o + 2];
}

TEST(KittyPlaceholderPlacements, PlaceholdersDrawTheSamePixelsAsADirectPlacement) {
    TerminalOptions options = sized(20, 6);
    options.kittyGraphics.storageLimitBytesPerScreen = 10'000'000;
    ModesFixture f(options);
    f.host->cellSize = CellPixelSize{10, 20};
    const Bytes image = gradientImage();
    f.feed(apc("a=t,f=32,s=100,v=50,o=z,i=42,q=2", b64(zlibCompress(image))));
    f.feed(apc("a=p,U=1,i=42,c=3,r=2,q=2"));
    f.feed("\x1b[38;5;42m");
    for (int r = 0; r < 2; ++r)
        f.feed(kPlaceholder + (r == 0 ? kRow0 : kRow1) + kPlaceholder + kPlaceholder + "\r\n");
    const auto pieces =
        f.t().visibleKittyPlaceholderPlacements(f.t().kittyGraphicsRenderSnapshot(), 10, 20);
    ASSERT_EQ(pieces.size(), 6u);

    // The same image placed directly over 3 x 2 cells, fitted and centred.
    const int W = 30, H = 40;
    const double scale = std::min(double(W) / 100, double(H) / 50);
    const double left = (W - 100 * scale) / 2, top = (H - 50 * scale) / 2;
    Raster direct(W * H, 0), viaPlaceholders(W * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double sx = (x + 0.5 - left) / scale, sy = (y + 0.5 - top) / scale;
            if (sx >= 0 && sx < 100 && sy >= 0 && sy < 50)
                direct[y * W + x] = imagePixel(image, sx, sy);
        }
    for (const auto& p : pieces) {
        const auto& d = p.destination;
        for (int y = int(d.y); y < int(std::ceil(d.y + d.height)); ++y)
            for (int x = int(d.x); x < int(std::ceil(d.x + d.width)); ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                if (cx < d.x || cx >= d.x + d.width || cy < d.y || cy >= d.y + d.height) continue;
                const double sx = p.source.x + (cx - d.x) / d.width * p.source.width;
                const double sy = p.source.y + (cy - d.y) / d.height * p.source.height;
                viaPlaceholders[y * W + x] = imagePixel(image, sx, sy);
            }
    }
    EXPECT_EQ(viaPlaceholders, direct);
    EXPECT_NE(direct[20 * W + 15], 0u);  // the image is there at all
}

}  // namespace
}  // namespace tervix
