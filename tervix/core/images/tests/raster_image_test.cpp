// Raster images in the buffer: which images can be made, how one is cut
// into slices at the cursor, the slices renderers see, the pixel budget, and
// hostile sixel streams whose cost stays bounded.
#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <string>

#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using namespace testing_support;
using Kind = ImageSizeRequest::Kind;

std::shared_ptr<TerminalRasterImage> solidImage(int w, int h, std::uint8_t value = 200) {
    return TerminalRasterImage::make(1, w, h,
                                     std::vector<std::uint8_t>(std::size_t(w) * h * 4, value));
}

TEST(TerminalRasterImage, SizesThatCanBeMade) {
    const struct Case {
        int width, height;
        long bytesShort;
        bool made;
    } cases[] = {
        {16'384, 1'024, 0, true}, {16'384, 1'025, 0, false}, {0, 10, 0, false},
        {16'385, 1, 0, false},    {4, 4, 1, false},          {1, 1, 0, true},
    };
    for (const Case& c : cases) {
        const std::size_t size = std::size_t(std::max(c.width, 0)) * c.height * 4 - c.bytesShort;
        EXPECT_EQ(TerminalRasterImage::make(1, c.width, c.height,
                                            std::vector<std::uint8_t>(size)) != nullptr,
                  c.made)
            << c.width << " x " << c.height;
    }
}

TEST(TerminalRasterImage, SlicedOverTheLinesBelowTheCursor) {
    ModesFixture f(sized(80, 10));
    f.feed("\x1b[2;5H");
    const auto image = solidImage(100, 50);
    f.t().insertRasterImage(image, 10, 20, {}, {}, false);
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{4, 4}));
    const auto placements = f.t().rasterImagePlacements();
    ASSERT_EQ(placements.size(), 3u);
    const double heights[] = {20, 20, 10};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(placements[i].row, 1 + i);
        EXPECT_EQ(placements[i].column, 4);
        EXPECT_EQ(placements[i].width, 100);
        EXPECT_EQ(placements[i].height, heights[i]);
        EXPECT_EQ(placements[i].sourceY, 20.0 * i);
        EXPECT_EQ(placements[i].sourceHeight, heights[i]);
    }
    EXPECT_EQ(f.t().buffer().linesWithImagesCount(), 3);

    // Nothing for empty or impossible sizes.
    const ImageSizeRequest none[][2] = {
        {{Kind::cells, 0}, {}},
        {{}, {Kind::pixels, 0}},
        {{}, {Kind::pixels, 4097 * 20}},  // more than 4,096 rows
        {{Kind::pixels, 65'536}, {}},
    };
    for (const auto& request : none) {
        ModesFixture g(sized(80, 10));
        g.t().insertRasterImage(image, 10, 20, request[0], request[1], false);
        EXPECT_TRUE(g.t().rasterImagePlacements().empty());
        EXPECT_EQ(g.cursor(), (std::pair<int, int>{0, 0}));
    }

    // Half the terminal's width, the height following the image.
    ModesFixture h(sized(80, 30));
    h.t().insertRasterImage(image, 10, 20, {Kind::percent, 50}, {}, true);
    const auto half = h.t().rasterImagePlacements();
    ASSERT_EQ(half.size(), 10u);
    EXPECT_EQ(half[0].width, 400);
    EXPECT_EQ(half[9].sourceY + half[9].sourceHeight, 50);
}

TEST(TerminalRasterImage, SlicesScrollWithTheirLinesAndDiscardedPixelsVanish) {
    ModesFixture f(sized(20, 4));
    f.feed("\x1b[4;1H");
    const auto image = solidImage(10, 60);
    f.t().insertRasterImage(image, 10, 20, {}, {}, false);
    // Three slices at the bottom row: the screen scrolled once per slice.
    const auto placements = f.t().rasterImagePlacements();
    ASSERT_EQ(placements.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(placements[i].row, i);
        EXPECT_EQ(placements[i].sourceY, 20.0 * i);
    }
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{3, 0}));
    f.feed("\n\n");
    EXPECT_EQ(f.t().rasterImagePlacements().size(), 1u);  // two lines scrolled off
    EXPECT_EQ(f.t().buffer().linesWithImagesCount(), 3);

    image->discardPixels();
    EXPECT_TRUE(f.t().rasterImagePlacements().empty());
    f.t().insertRasterImage(image, 10, 20, {}, {}, false);
    EXPECT_EQ(f.t().buffer().linesWithImagesCount(), 3);
}

TEST(TerminalRasterImage, SlicesPerLineAreCapped) {
    ModesFixture f(sized(20, 4));
    for (int i = 0; i < 40; ++i) {
        f.feed("\x1b[H");
        f.t().insertRasterImage(solidImage(4, 4), 10, 20, {}, {}, false);
    }
    EXPECT_EQ(f.t().rasterImagePlacements().size(), BufferLine::kMaxImagesPerLine);
}

// ---- Hostile streams through a host that keeps images in the buffer ----

class RasterHost : public ModesHost {
  public:
    int inserted = 0;
    void createImageFromBitmap(Terminal& source, std::vector<std::uint8_t>& bytes, int width,
                               int height) override {
        auto image = TerminalRasterImage::make(++inserted, width, height, std::move(bytes));
        source.insertRasterImage(image, 10, 20, {}, {}, false);
    }
};

std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

TEST(TerminalRasterImage, HostileSixelsKeepTheResidentSizeBounded) {
    auto host = std::make_shared<RasterHost>();
    Terminal terminal(host, sized(80, 24, 100'000));
    const auto feed = [&](const std::string& s) {
        terminal.feedWithLock({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    };
    const std::int64_t before = residentBytes();

    // Four thousand images of 1,000 x 60 pixels: close to 1 GB if all were
    // kept, well over the bound below (each image costs most of this test's
    // time under the sanitizers).
    std::string large = "\x1bPq#1;2;100;0;0#1";
    for (int band = 0; band < 10; ++band)
        large += "!1000~-";
    large += "\x1b\\";
    for (int i = 0; i < 4'000; ++i)
        feed(large);
    EXPECT_EQ(host->inserted, 4'000);
    std::int64_t kept = 0;
    for (const auto& p : terminal.rasterImagePlacements())
        kept += p.image->hasPixels() ? 1 : 0;
    EXPECT_GT(kept, 0);
    EXPECT_LT(residentBytes() - before, 400'000'000);

    // A million colour registers cost no more than one.
    std::string registers = "\x1bPq";
    for (int r = 0; r < 1'000'000; ++r)
        registers += "#" + std::to_string(r) + ";2;0;100;0";
    registers += "#7~\x1b\\";
    feed(registers);
    EXPECT_EQ(host->inserted, 4'001);
    EXPECT_LT(residentBytes() - before, 400'000'000);
}

}  // namespace
}  // namespace tervix
