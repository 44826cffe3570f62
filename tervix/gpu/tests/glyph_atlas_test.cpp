/*
 * Tests a glyph atlas that packs bitmaps on shelves in square pages, over a CPU backend whose
 * textures can be read back. ensureRegion reserves a place, write fills a place it returned, and
 * data shows the atlas's own pixels. A full atlas first takes a larger side, then opens pages, and
 * at last empties itself; the cases reach each stage by counting how many glyphs of a known size
 * fit. Freezing rules out growth and emptying but not a new page.
 */
#include "tervix/gpu/glyph_atlas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tervix/gpu/cpu_gpu_backend.h"

namespace tervix::gpu {
namespace {

// One page unless told: full at its largest side, such an atlas empties itself.
std::unique_ptr<GlyphAtlas> makeAtlas(CpuGpuBackend& backend, int size, int maxSize,
                                      GlyphAtlasFormat format, std::vector<std::string>* log,
                                      int maxPages = 1) {
    auto atlas = GlyphAtlas::create(backend, size, maxSize, format, maxPages);
    // A failed create comes back as null for the caller to assert on. The sink keeps the raw
    // pointer, so the vector must outlive the atlas; tests declare it first for that.
    if (atlas && log) atlas->setLogSink([log](std::string_view line) { log->emplace_back(line); });
    return atlas;
}

// A bitmap whose pixel (x, y) is (x, y, row tag, alpha) so every byte tells
// where it came from.
std::vector<std::uint8_t> taggedBitmap(int width, int height) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The offsets keep the bytes of a small bitmap above zero, so a copied byte cannot
            // pass for a cleared one. Alpha tells pixels apart: in a 3 x 2 bitmap it runs 100 to
            // 102, then 110 to 112.
            pixels.push_back(static_cast<std::uint8_t>(10 + x));
            pixels.push_back(static_cast<std::uint8_t>(20 + y));
            pixels.push_back(static_cast<std::uint8_t>(30));
            pixels.push_back(static_cast<std::uint8_t>(100 + 10 * y + x));
        }
    return pixels;
}

// The limit is raised to at least 256, then the side is held between 256 and that limit. So 1024
// with a limit of 100 gives 256 and 256, while 10 with 300 gives 256 and 300: the limit is not
// rounded to a power of two.
TEST(GlyphAtlasTest, SidesAndLimits) {
    struct Case {
        int size, maxSize, side, max;
    } cases[] = {
        {1024, 100, 256, 256}, {1024, 8192, 1024, 8192}, {10, 300, 256, 300}, {300, 200, 256, 256}};
    CpuGpuBackend backend;
    for (const Case& c : cases) {
        auto atlas = makeAtlas(backend, c.size, c.maxSize, GlyphAtlasFormat::grayscale, nullptr);
        ASSERT_TRUE(atlas);
        EXPECT_EQ(atlas->size(), c.side) << c.size << " " << c.maxSize;
        EXPECT_EQ(atlas->maxSize(), c.max) << c.size << " " << c.maxSize;
        EXPECT_EQ(atlas->data().size(), static_cast<std::size_t>(c.side * c.side));
    }
    backend.setMaxTextureSide(128);
    EXPECT_FALSE(GlyphAtlas::create(backend, 1024, 1024, GlyphAtlasFormat::bgra));
}

// A whole number replaces the default and is clamped between 256 and a ceiling that large picks:
// 20000 becomes 16384 with it, 8192 without. Text that is no whole number, or overflows, leaves
// the default. One sign is accepted, so -5 counts as a number and is raised to 256, while +-5 does
// not.
TEST(GlyphAtlasTest, RecommendedMaximumFromTheEnvironment) {
    struct Case {
        const char* value;  // null: unset
        bool large;
        int grayscale, bgra;
    } cases[] = {{nullptr, true, 8192, 4096},
                 {"100", false, 256, 256},
                 {"20000", true, 16384, 16384},
                 {"20000", false, 8192, 8192},
                 {"12k", true, 8192, 4096},
                 {"", true, 8192, 4096},
                 {" 4096", true, 8192, 4096},
                 {"+512", false, 512, 512},
                 {"-5", false, 256, 256},
                 {"+-5", true, 8192, 4096},
                 {"99999999999999999999", true, 8192, 4096}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("TERVIX_ATLAS_MAX", c.value, 1);
        else
            unsetenv("TERVIX_ATLAS_MAX");
        EXPECT_EQ(GlyphAtlas::recommendedMaxSize(c.large, GlyphAtlasFormat::grayscale), c.grayscale)
            << (c.value ? c.value : "unset");
        EXPECT_EQ(GlyphAtlas::recommendedMaxSize(c.large, GlyphAtlasFormat::bgra), c.bgra)
            << (c.value ? c.value : "unset");
    }
    unsetenv("TERVIX_ATLAS_MAX");
}

TEST(GlyphAtlasTest, ShelfPackingWithAGutter) {
    CpuGpuBackend backend;
    auto atlas = makeAtlas(backend, 256, 256, GlyphAtlasFormat::grayscale, nullptr);
    // Every glyph has a border of one pixel on each side: 10 x 12 occupies 12 x 14, so the next
    // region starts at 12 + 1 = 13. After the 5 x 5 glyph 19 columns are used, and 240 + 2 more
    // would pass 256.
    EXPECT_EQ(atlas->ensureRegion(10, 12), (AtlasRegion{1, 1, 10, 12}));
    EXPECT_EQ(atlas->ensureRegion(5, 5), (AtlasRegion{13, 1, 5, 5}));
    EXPECT_EQ(atlas->rowHeight(), 14);
    // A glyph that does not fit the open shelf opens the next one.
    EXPECT_EQ(atlas->ensureRegion(240, 3), (AtlasRegion{1, 15, 240, 3}));
    struct Refused {
        int width, height;
    } refused[] = {{0, 5}, {5, 0}, {-1, 3}, {255, 1}, {1, 300}};
    // A request that even an empty atlas could not serve must fail before anything changes: 255 x
    // 1 needs 257 columns, and emptying the atlas for it would lose the other glyphs for nothing.
    for (const Refused& r : refused) {
        EXPECT_FALSE(atlas->ensureRegion(r.width, r.height)) << r.width << "x" << r.height;
        EXPECT_FALSE(atlas->didReset());
        EXPECT_EQ(atlas->size(), 256);
    }
}

TEST(GlyphAtlasTest, GrowthKeepsRegionsAndResetAtTheMaximumStartsOver) {
    CpuGpuBackend backend;
    std::vector<std::string> log;
    auto atlas = makeAtlas(backend, 256, 1024, GlyphAtlasFormat::bgra, &log);
    const auto first = atlas->ensureRegion(2, 2);
    ASSERT_TRUE(first);
    ASSERT_TRUE(atlas->write(*first, taggedBitmap(2, 2), 2, 2));
    const std::vector<std::uint8_t> before(atlas->data().begin(),
                                           atlas->data().begin() + 4 * 4 * 256);
    // Fill the first side with 100 x 100 glyphs, then one more.
    int regions = 0;
    // With borders the small glyph is 4 wide and a big one 102: 4 + 2 x 102 = 208 fits the first
    // shelf, 204 the second, and a third shelf would end at row 306. The call that grows the atlas
    // is counted too.
    while (atlas->size() == 256) {
        ASSERT_TRUE(atlas->ensureRegion(100, 100));
        ++regions;
    }
    EXPECT_EQ(regions, 5);  // two shelves of two beside the small glyph; the fifth grew it
    EXPECT_EQ(atlas->size(), 512);
    EXPECT_FALSE(atlas->didReset());
    // Growth keeps x and y but lengthens a row from 1024 to 2048 bytes, so the same pixel moves to
    // another offset. The 16 bytes are the four pixels of the bordered glyph.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(atlas->data()[static_cast<std::size_t>(y) * 512 * 4 + x],
                      before[static_cast<std::size_t>(y) * 256 * 4 + x]);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "glyph atlas (bgra) grow: 256 -> 512");
    // A glyph that needs a larger side jumps straight to it.
    ASSERT_TRUE(atlas->ensureRegion(600, 10));
    EXPECT_EQ(atlas->size(), 1024);
    // Full at the maximum: emptied, glyph at (1, 1), logged once.
    while (!atlas->didReset())
        ASSERT_TRUE(atlas->ensureRegion(300, 300));
    EXPECT_EQ(atlas->size(), 1024);
    EXPECT_EQ(log.back(),
              "glyph atlas (bgra) reset at size 1024: glyph working set exceeds capacity");
    // The glyph whose call emptied the atlas is already placed at x = 1 and occupies 302 columns,
    // so the next one starts at 302 + 1.
    EXPECT_EQ(*atlas->ensureRegion(1, 1), (AtlasRegion{303, 1, 1, 1}));
    const std::size_t messages = log.size();
    while (!atlas->didReset())
        ASSERT_TRUE(atlas->ensureRegion(300, 300));
    EXPECT_EQ(log.size(), messages);  // the reset message only once between growths
    EXPECT_EQ(std::count(atlas->data().begin(), atlas->data().end(), 0) + 0,
              static_cast<long>(atlas->data().size()));
}

TEST(GlyphAtlasTest, FullAtItsLargestSideItOpensPagesKeepingEveryRegionUntilTheyRunOut) {
    CpuGpuBackend backend;
    std::vector<std::string> log;
    auto atlas = makeAtlas(backend, 256, 256, GlyphAtlasFormat::grayscale, &log, 3);
    // 100 x 100 glyphs: four to a page.
    const auto first = atlas->ensureRegion(100, 100);
    ASSERT_TRUE(first);
    ASSERT_TRUE(atlas->write(*first, std::vector<std::uint8_t>(100 * 100 * 4, 0x80), 100, 100));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(atlas->ensureRegion(100, 100));
    const auto second = atlas->ensureRegion(100, 100);
    ASSERT_TRUE(second);
    // The last field is the page. Coordinates start over on each page, so a region is told apart
    // from others only together with its page.
    EXPECT_EQ(*second, (AtlasRegion{1, 1, 100, 100, 1}));
    EXPECT_FALSE(atlas->didReset());
    EXPECT_EQ(atlas->size(), 256);
    ASSERT_EQ(atlas->pageCount(), 2);
    const GpuTextureId pageTextures[] = {atlas->texture(0), atlas->texture(1)};
    EXPECT_NE(pageTextures[1], 0u);
    EXPECT_NE(pageTextures[1], pageTextures[0]);
    ASSERT_TRUE(atlas->write(*second, std::vector<std::uint8_t>(100 * 100 * 4, 0x40), 100, 100));
    // Each page's texture holds its own glyph; page 0's is untouched.
    for (int page = 0; page < 2; ++page) {
        const CpuGpuBackend::Texture* texture = backend.texture(atlas->texture(page));
        ASSERT_TRUE(texture);
        EXPECT_TRUE(
            std::equal(texture->bytes.begin(), texture->bytes.end(), atlas->data(page).begin()));
        // 257 x 50 is row 50, column 50, which lies inside the glyph on either page.
        EXPECT_EQ(atlas->data(page)[257 * 50], page == 0 ? 0x80 : 0x40);
    }
    // A frozen atlas still opens a page: nothing handed out moves.
    atlas->setFrozen(true);
    // Page 1 holds one glyph and takes three more, so the fourth call has to open page 2.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(atlas->ensureRegion(100, 100));
    EXPECT_EQ(atlas->pageCount(), 3);
    atlas->setFrozen(false);
    // Out of pages: emptied to one page, the others' textures gone.
    while (!atlas->didReset())
        ASSERT_TRUE(atlas->ensureRegion(100, 100));
    EXPECT_EQ(atlas->pageCount(), 1);
    EXPECT_FALSE(backend.texture(pageTextures[1]));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "glyph atlas (grayscale) full at size 256: glyphs go on more pages (3 at "
                       "most)",
                       "glyph atlas (grayscale) reset at size 256: glyph working set exceeds "
                       "capacity"}));

    // Unless told, pages of the largest side take up to 64 MiB, two at least.
    const struct {
        int maxSize;
        GlyphAtlasFormat format;
        int pages;
    } budgets[] = {{256, GlyphAtlasFormat::grayscale, 1024},
                   {256, GlyphAtlasFormat::bgra, 256},
                   {8192, GlyphAtlasFormat::grayscale, 2},
                   {4096, GlyphAtlasFormat::bgra, 2}};
    // The page count is the budget divided by a page's bytes: 256 x 256 at one byte is 64 KiB,
    // giving 1024. 8192 x 8192 at one byte uses up all 64 MiB, so its single page is raised to
    // two.
    for (const auto& b : budgets) {
        auto made = GlyphAtlas::create(backend, 256, b.maxSize, b.format);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->maxPages(), b.pages) << b.maxSize;
    }
}

TEST(GlyphAtlasTest, FrozenFullAtlasRefusesAndLogsOncePerGrowth) {
    CpuGpuBackend backend;
    std::vector<std::string> log;
    auto atlas = makeAtlas(backend, 256, 512, GlyphAtlasFormat::grayscale, &log);
    ASSERT_TRUE(atlas->ensureRegion(200, 200));
    atlas->setFrozen(true);
    // With borders two of these need 404 columns, so the second glyph fits only after growth,
    // which freezing forbids. Both calls fail, and one message stands for both.
    EXPECT_FALSE(atlas->ensureRegion(200, 200));
    EXPECT_FALSE(atlas->ensureRegion(200, 200));
    EXPECT_EQ(atlas->size(), 256);
    ASSERT_EQ(log,
              std::vector<std::string>{
                  "glyph atlas (grayscale) frozen and full; glyphs will be skipped this frame"});
    atlas->setFrozen(false);
    ASSERT_TRUE(atlas->ensureRegion(200, 200));
    EXPECT_EQ(atlas->size(), 512);
    atlas->setFrozen(true);
    // Freezing is what ends this loop: unfrozen, a one-page atlas at its largest side would empty
    // itself and go on succeeding.
    while (atlas->ensureRegion(200, 200)) {
    }
    // The growth to 512 allowed the message once more. It is counted by text because the log holds
    // the growth line as well.
    EXPECT_EQ(std::count(log.begin(), log.end(), log[0]), 2);
}

TEST(GlyphAtlasTest, WriteFlipsRowsFillsTheGutterAndUploadsTheRectangle) {
    CpuGpuBackend backend;
    auto bgra = makeAtlas(backend, 256, 256, GlyphAtlasFormat::bgra, nullptr);
    auto gray = makeAtlas(backend, 256, 256, GlyphAtlasFormat::grayscale, nullptr);
    const auto pixels = taggedBitmap(3, 2);
    for (GlyphAtlas* atlas : {bgra.get(), gray.get()}) {
        const auto r = atlas->ensureRegion(3, 2);
        ASSERT_TRUE(atlas->write(*r, pixels, 3, 2));
        const int bpp = atlas->bytesPerPixel();
        const CpuGpuBackend::Texture* texture = backend.texture(atlas->texture());
        ASSERT_TRUE(texture);
        EXPECT_TRUE(
            std::equal(texture->bytes.begin(), texture->bytes.end(), atlas->data().begin()));
        // byte c of the atlas pixel (x, y) against the bitmap pixel (sx, sy).
        auto atlasByte = [&](int x, int y, int c) {
            return atlas->data()[(static_cast<std::size_t>(y) * 256 + x) * bpp + c];
        };
        auto source = [&](int sx, int sy, int c) {
            return pixels[(static_cast<std::size_t>(sy) * 3 + sx) * 4 + (bpp == 1 ? 3 : c)];
        };
        // The region (1, 1): its first row is the bitmap's bottom row; the
        // border repeats the edges, corners included: a 5 x 4 block.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                // Clamping folds the border onto the nearest edge pixel, and the subtraction turns
                // the rows over. Atlas pixel (0, 0) gives sx = 0 and sy = 1, the bottom left of
                // the bitmap, with alpha 110.
                const int sx = std::clamp(x - 1, 0, 2);
                const int sy = 1 - std::clamp(y - 1, 0, 1);
                for (int c = 0; c < bpp; ++c)
                    EXPECT_EQ(atlasByte(x, y, c), source(sx, sy, c)) << x << "," << y;
            }
        // These pixels lie just right of and just below the block. No source byte is zero, so a
        // write that spilled over would show here.
        EXPECT_EQ(atlasByte(5, 0, 0), 0);
        EXPECT_EQ(atlasByte(0, 4, 0), 0);
    }
}

TEST(GlyphAtlasTest, WritesOfTheWrongSizeOrLengthAreRefused) {
    CpuGpuBackend backend;
    auto atlas = makeAtlas(backend, 256, 256, GlyphAtlasFormat::bgra, nullptr);
    const auto r = *atlas->ensureRegion(3, 2);
    // The region wants 3 x 2 x 4 = 24 bytes. The first two cases have a length that suits their
    // own sides but not the region's; the others have the right sides and a wrong length.
    struct Case {
        const char* name;
        int width, height;
        std::size_t bytes;
    } cases[] = {{"width differs", 2, 2, 16},   {"height differs", 3, 3, 36},
                 {"one byte short", 3, 2, 23},  {"one byte long", 3, 2, 25},
                 {"one byte a pixel", 3, 2, 6}, {"empty", 3, 2, 0}};
    for (const Case& c : cases) {
        EXPECT_FALSE(atlas->write(r, std::vector<std::uint8_t>(c.bytes, 0xFF), c.width, c.height))
            << c.name;
        EXPECT_EQ(std::count(atlas->data().begin(), atlas->data().end(), 0),
                  static_cast<long>(atlas->data().size()))
            << c.name;
    }
}

}  // namespace
}  // namespace tervix::gpu
