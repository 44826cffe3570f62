/*
 * Feeds escape sequences to a real Terminal, takes a snapshot, builds a frame on a CPU backend and
 * checks the quads and textures that come out for each row. Expected positions are worked out from
 * the font's cell size, with y growing upwards from the bottom of the view, so row 0 has the
 * largest y. The image tests also call the row builder directly with hand-made snapshots, to reach
 * refused pixels, failing uploads and texture reuse. The last plain tests check the size and
 * averaging arithmetic of scaled images without a terminal.
 */
#include "tervix/gpu/row_draw_data.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "gpu_test_screen.h"
#include "tervix/gpu/cpu_gpu_backend.h"
#include "tervix/gpu/frame_draw_data.h"
#include "tervix/render/headless_view_state.h"
#include "tervix/render/canvas_view_image.h"
#include "tervix/render/terminal_bidi.h"

namespace tervix::gpu {
namespace {

class RowDrawDataTest : public ::testing::Test {
  protected:
    // The font set is loaded once for the suite and shared by its tests, which read the cell size
    // from it instead of assuming pixel values.
    static void SetUpTestSuite() {
        fonts = render::FontSet::load("DejaVu Sans Mono", 12, 1).value();
    }
    static inline std::shared_ptr<render::FontSet> fonts;

    struct Rows {
        std::vector<RowDrawData> rows;
    };
    // The rows of a cols x rows terminal fed with text, at scale 1, as the
    // frame build keeps them.
    const Rows& frameOf(int cols, int rows, const std::string& text) {
        TerminalOptions options;
        options.cols = cols;
        options.rows = rows;
        terminal = std::make_unique<Terminal>(std::weak_ptr<TerminalDelegate>(), options);
        testing::feed(*terminal, text);
        // Only the refresh needs the terminal lock. The build below works from the snapshot, so it
        // runs after the lock is released.
        terminal->terminalLock().withLock([&] {
            snapshot.refresh(*terminal, render::headlessViewState(*terminal, fonts, 1),
                             SnapshotSelectionState(), false);
        });
        builder = GpuFrameBuilder::create(backend);
        builder->build(snapshot, *snapshot.renderContext);
        frame.rows.clear();
        for (int r = 0; r < rows; ++r) {
            // Cached rows are keyed by absolute row number, hence firstRow + r. A row without an
            // entry becomes an empty RowDrawData, which keeps the index in frame.rows equal to the
            // screen row.
            const RowDrawData* row = builder->cachedRow(snapshot.firstRow + r);
            frame.rows.push_back(row ? *row : RowDrawData());
        }
        return frame;
    }
    FrameSize cell() const { return fonts->cell(); }

    CpuGpuBackend backend;
    std::unique_ptr<Terminal> terminal;
    TerminalSnapshot snapshot{render::UnicodeTerminalBidi::shared()};
    std::unique_ptr<GpuFrameBuilder> builder;
    Rows frame;
};

TEST_F(RowDrawDataTest, BackgroundsOnlyWhereExplicitAndOverWholeWideCells) {
    const auto& f = frameOf(10, 3, "ab\x1b[41mcd\x1b[0m\r\n\x1b[42m中\x1b[0m");
    const double w = cell().width, h = cell().height;
    EXPECT_TRUE(f.rows[2].backgroundCells.empty());
    // The cells of c and d touch and share a colour, so they come out as one quad starting at
    // column 2 and two cells wide. The a and b before them have no explicit background and add
    // nothing.
    ASSERT_EQ(f.rows[0].backgroundCells.size(), 1u);
    const ColorCell& red = f.rows[0].backgroundCells[0];
    EXPECT_FLOAT_EQ(red.position.x, static_cast<float>(2 * w));
    EXPECT_FLOAT_EQ(red.size.x, static_cast<float>(2 * w));
    // The top row's bottom edge is one cell below the view's top.
    EXPECT_FLOAT_EQ(red.position.y, static_cast<float>(3 * h - h));
    EXPECT_FLOAT_EQ(red.size.y, static_cast<float>(h));
    EXPECT_GT(red.color.r, 0.5f);
    ASSERT_EQ(f.rows[1].backgroundCells.size(), 1u);
    // One wide character fills two columns, so its background must be two cells wide although only
    // one character was written.
    EXPECT_FLOAT_EQ(f.rows[1].backgroundCells[0].size.x, static_cast<float>(2 * w));
    EXPECT_FLOAT_EQ(f.rows[1].backgroundCells[0].position.y, static_cast<float>(h));
}

TEST_F(RowDrawDataTest, GlyphsSnapToTheirCellsAndMarksKeepTheirOffset) {
    const auto& f = frameOf(10, 1, "xq\u0301");
    const auto& gray = f.rows[0].glyphCellsGray;
    ASSERT_EQ(gray.size(), 3u);
    const double w = cell().width;
    // x, q and the accent (no precomposed form): the accent starts in the q's cell.
    EXPECT_GE(gray[1].position.x, w - 1);
    EXPECT_LT(gray[1].position.x, 2 * w);
    EXPECT_GE(gray[2].position.x, w - 1);
    EXPECT_LT(gray[2].position.x, 2 * w);
    EXPECT_GT(gray[2].position.y, gray[1].position.y);  // the accent sits above the letter
    for (const TextCell& c : gray) {
        EXPECT_EQ(c.color.a, 1);
        EXPECT_GT(c.texSize.x, 0);
    }
}

TEST_F(RowDrawDataTest, EmojiAreDrawnFromTheColourAtlasInWhite) {
    const auto& f = frameOf(10, 1, "a🚀");
    // The two glyph lists are separate: the rocket goes to the colour list and the a to the gray
    // one. The rocket's cell colour is plain white, not the text colour.
    ASSERT_EQ(f.rows[0].glyphCellsColor.size(), 1u);
    EXPECT_EQ(f.rows[0].glyphCellsColor[0].color, (Float4{1, 1, 1, 1}));
    EXPECT_EQ(f.rows[0].glyphCellsGray.size(), 1u);
}

TEST_F(RowDrawDataTest, PowerlineGetsACustomGlyphAndASeamColumn) {
    // The cursor moves to the sixth column, which is index 5, so the two glyphs fill columns 5 and
    // 6.
    const auto& f = frameOf(10, 1, "\x1b[6G\ue0b0\ue0b2");
    const int cw = static_cast<int>(std::lround(cell().width));
    const auto& row = f.rows[0];
    ASSERT_EQ(row.glyphCellsGray.size(), 2u);
    EXPECT_FLOAT_EQ(row.glyphCellsGray[0].position.x, static_cast<float>(5 * cw));
    EXPECT_FLOAT_EQ(row.glyphCellsGray[0].size.x, static_cast<float>(cw));
    ASSERT_EQ(row.powerlineJoinCells.size(), 2u);
    // Each seam is one pixel wide and lies just outside the flat side of its shape: left of the
    // first glyph at 5 * cw - 1, and right of the second at 7 * cw, where column 6 ends.
    EXPECT_FLOAT_EQ(row.powerlineJoinCells[0].position.x, static_cast<float>(5 * cw - 1));
    EXPECT_FLOAT_EQ(row.powerlineJoinCells[1].position.x, static_cast<float>(7 * cw));
    EXPECT_FLOAT_EQ(row.powerlineJoinCells[0].size.x, 1);
    // Both shapes of one size share nothing but their atlas; a second row
    // of the same glyph reuses the entry.
    const auto again = builder->buildRow(snapshot, *snapshot.renderContext, 0);
    EXPECT_EQ(again.glyphCellsGray[0].texOrigin, row.glyphCellsGray[0].texOrigin);
}

TEST_F(RowDrawDataTest, DoubleHeightTopHalfIsDoubledAndClippedToItsRow) {
    const auto& f = frameOf(10, 2, "\x1b#3ab\x1b[4m\r\n");
    const double w = cell().width, h = cell().height;
    // Row 0 of two rows spans y from h to 2h. A glyph of double height would reach below h into
    // the next row, so every quad must be cut to this band; the small tolerance absorbs float
    // rounding.
    const float bottom = static_cast<float>(h), top = static_cast<float>(2 * h);
    const auto& row = f.rows[0];
    ASSERT_FALSE(row.glyphCellsGray.empty());
    for (const TextCell& c : row.glyphCellsGray) {
        EXPECT_GE(c.position.y, bottom);
        EXPECT_LE(c.position.y + c.size.y, top + 1e-3f);
    }
    // The b starts two cells in.
    EXPECT_GE(row.glyphCellsGray[1].position.x, static_cast<float>(2 * w) - 2);
}

TEST_F(RowDrawDataTest, KittyPlacementsByLayerEachRowItsSlice) {
    // The length is given explicitly because the pixel holds zero bytes, which would end a plain C
    // string after its first byte.
    const std::string pixel = base64::encode(std::string("\xff\x00\x00\xff", 4));
    auto place = [&](int row, int z, int id) {
        return "\x1b[" + std::to_string(row) + ";1H\x1b_Ga=T,f=32,s=1,v=1,i=" + std::to_string(id) +
               ",c=2,r=4,C=1,q=2,z=" + std::to_string(z) + ";" + pixel + "\x1b\\";
    };
    // The first two z values differ by one and sit on either side of a layer boundary:
    // -1,073,741,825 goes below the cell backgrounds, -1,073,741,824 between background and text.
    // Zero goes over the text.
    const auto& f =
        frameOf(20, 8, place(1, -1'073'741'825, 1) + place(1, -1'073'741'824, 2) + place(3, 0, 3));
    EXPECT_EQ(f.rows[0].belowBackgroundImageDraws.size(), 1u);
    EXPECT_EQ(f.rows[0].underImageDraws.size(), 1u);
    EXPECT_TRUE(f.rows[0].overImageDraws.empty());
    const double h = cell().height;
    // The third image starts on the third line and is four cells high, so it covers rows 2 to 5.
    // Each of these rows holds a slice one cell high: row 2 of 8 has its bottom edge at 5h and its
    // top at 6h.
    for (int r = 2; r <= 5; ++r) {
        ASSERT_EQ(f.rows[static_cast<std::size_t>(r)].overImageDraws.size(), 1u) << r;
        const auto& v = f.rows[static_cast<std::size_t>(r)].overImageDraws[0].vertices;
        const float bottom = static_cast<float>((8 - r - 1) * h);
        EXPECT_FLOAT_EQ(v[0].position.y, bottom) << r;
        EXPECT_FLOAT_EQ(v[4].position.y, bottom + static_cast<float>(h)) << r;
    }
    EXPECT_TRUE(f.rows[6].overImageDraws.empty());
    // Textures are counted by image, not by row: the third image is drawn in four rows from one
    // texture.
    EXPECT_EQ(builder->rows().kittyTextureCount(), 3u);
}

TEST_F(RowDrawDataTest, KittyTexturesRefuseRaggedPixelsAndFollowTheContent) {
    frameOf(4, 1, "");
    KittyGraphicsRenderSnapshot kitty;
    // Replaces the entry for image 5. The stated size stays 2 x 2, which needs 2 * 2 * 4 = 16
    // bytes, so only the byte count and the generation vary.
    auto image = [&](std::size_t bytes, std::uint64_t generation) {
        KittyGraphicsRenderImage i;
        i.imageId = 5;
        i.width = 2;
        i.height = 2;
        i.rgba = std::make_shared<const std::vector<std::uint8_t>>(bytes, 0x80);
        i.contentGeneration = generation;
        kitty.imagesById[5] = i;
    };
    RowDrawDataBuilder& rows = builder->rows();
    struct Case {
        const char* name;
        std::size_t bytes;
        bool made;
    } cases[] = {{"one byte short", 15, false},
                 {"one byte long", 17, false},
                 {"empty", 0, false},
                 {"exact", 16, true}};
    // All cases use generation 1 and the valid one comes last. It therefore also shows that a
    // refusal is not remembered against that generation.
    for (const Case& c : cases) {
        image(c.bytes, 1);
        EXPECT_EQ(rows.kittyTexture(5, kitty) != 0, c.made) << c.name;
    }
    const GpuTextureId first = rows.kittyTexture(5, kitty);
    EXPECT_EQ(rows.kittyTexture(5, kitty), first);
    image(16, 2);  // new content, same size
    const GpuTextureId second = rows.kittyTexture(5, kitty);
    EXPECT_NE(second, first);
    // A new generation must release the old texture as well as make another, or an animated image
    // would pile up textures.
    EXPECT_FALSE(backend.texture(first));
    const CpuGpuBackend::Texture* t = backend.texture(second);
    ASSERT_TRUE(t);
    // With colour and alpha both 128 the expected byte is (16384 + 127) / 255 = 64 in integer
    // division.
    EXPECT_EQ(t->bytes[0], (0x80 * 0x80 + 127) / 255);  // premultiplied
    EXPECT_EQ(rows.kittyTexture(6, kitty), 0u);
    kitty.imagesById.clear();
    rows.pruneKittyTextures(kitty);
    EXPECT_EQ(rows.kittyTextureCount(), 0u);
    EXPECT_FALSE(backend.texture(second));
}

// A device that makes the texture but takes none of its pixels: the blank
// texture is neither drawn nor kept, the failure is counted, and the next
// frame uploads the image again.
TEST_F(RowDrawDataTest, ImagePixelsTheDeviceRefusesAreCountedAndNotKept) {
    frameOf(8, 3, "a");
    RowDrawDataBuilder& rows = builder->rows();
    KittyGraphicsRenderSnapshot kitty;
    KittyGraphicsRenderImage kittyImage;
    kittyImage.imageId = 5;
    kittyImage.width = 2;
    kittyImage.height = 2;
    kittyImage.rgba = std::make_shared<const std::vector<std::uint8_t>>(16, 0x80);
    kittyImage.contentGeneration = 1;
    kitty.imagesById[5] = kittyImage;
    auto pixels = render::CanvasImage::make(1, 1, {0x80, 0x80, 0x80, 0x80});
    // The image is put straight into the snapshot's second row, so the test needs no escape
    // sequence for it. Each call of inlineDraws builds that row again and so tries the upload
    // again.
    snapshot.rows[1]->images.push_back(
        {std::make_shared<render::CanvasViewImage>(pixels, 30, 50, 2), 30, 50, 2});
    const auto inlineDraws = [&] {
        return rows
            .build(*snapshot.rows[1], snapshot.firstRow + 1, snapshot, *snapshot.renderContext,
                   10, 400, 1)
            .otherImageDraws.size();
    };

    // The frame build has already made textures of its own, so the check inside the loop compares
    // with this count and not with zero.
    const std::size_t textures = backend.textureCount();
    backend.setWritesFail(true);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(rows.kittyTexture(5, kitty), 0u);
        EXPECT_EQ(inlineDraws(), 0u);
        // Each pass fails twice, once for the kitty image and once for the inline one: 2 after the
        // first pass and 4 after the second. The count stays at 4 once writes succeed.
        EXPECT_EQ(rows.imageUploadFailures(), 2u * (frame + 1));
        EXPECT_EQ(rows.kittyTextureCount(), 0u);
        EXPECT_EQ(rows.inlineTextureCount(), 0u);
        EXPECT_EQ(backend.textureCount(), textures);  // none left behind
    }

    backend.setWritesFail(false);
    const CpuGpuBackend::Texture* made = backend.texture(rows.kittyTexture(5, kitty));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->bytes[0], (0x80 * 0x80 + 127) / 255);  // the pixels, not a blank
    EXPECT_EQ(inlineDraws(), 1u);
    EXPECT_EQ(rows.inlineTextureCount(), 1u);
    EXPECT_EQ(rows.imageUploadFailures(), 4u);
}

// A 640 x 320 image on a device whose textures are at most 256 on a side:
// left half red, right half blue, the bottom quarter green.
TEST_F(RowDrawDataTest, KittyImagesLargerThanTheDeviceAreScaledDownOnceAndKept) {
    const int w = 640, h = 320;
    std::string rgba;
    rgba.reserve(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool green = y >= h * 3 / 4, red = !green && x < w / 2;
            rgba += {static_cast<char>(red ? 255 : 0), static_cast<char>(green ? 255 : 0),
                     static_cast<char>(!red && !green ? 255 : 0), static_cast<char>(255)};
        }
    const std::string encoded = base64::encode(rgba);
    // The leading x puts that glyph into the atlas during the first build. The x typed in the
    // later frames then needs no upload, which the check for zero texture bytes relies on.
    std::string command = "x\x1b[1;1H";
    // The encoded image is sent in pieces of 4096 characters. Only the first carries the image's
    // keys; m=1 announces another piece and m=0 ends the transfer. As 4096 is a multiple of 4, no
    // base64 group is split.
    for (std::size_t i = 0; i < encoded.size(); i += 4096) {
        command += "\x1b_G";
        if (i == 0) command += "a=T,f=32,s=640,v=320,i=9,c=20,r=5,q=2,";
        command += i + 4096 >= encoded.size() ? "m=0;" : "m=1;";
        command += encoded.substr(i, 4096) + "\x1b\\";
    }
    frameOf(30, 6, "");
    testing::feed(*terminal, command);
    auto refresh = [&] {
        terminal->terminalLock().withLock([&] {
            snapshot.refresh(*terminal, render::headlessViewState(*terminal, fonts, 1),
                             SnapshotSelectionState(), false);
        });
    };
    refresh();
    // The atlases keep the side they were made with.
    backend.setMaxTextureSide(256);
    builder->build(snapshot, *snapshot.renderContext);
    RowDrawDataBuilder& rows = builder->rows();
    ASSERT_EQ(rows.kittyTextureCount(), 1u);
    const CpuGpuBackend::Texture* texture =
        backend.texture(rows.kittyTexture(9, snapshot.kitty.renderSnapshot));
    ASSERT_TRUE(texture);
    // The longer side sets the scale: 256 / 640 = 0.4, and 320 * 0.4 = 128.
    EXPECT_EQ(texture->width, 256);
    EXPECT_EQ(texture->height, 128);

    // Frames that rebuild the image's rows take the kept texture: nothing
    // is converted, asked for or refused again.
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Column 25 lies right of the image's 20 columns but on a line it crosses, so the row is
        // rebuilt without changing the image.
        testing::feed(*terminal, "\x1b[2;25Hx");
        refresh();
        // The counters are cleared just before the build, so they cover this frame alone. The
        // check that a row was rebuilt matters too: a frame served wholly from cache would show no
        // traffic either.
        backend.resetTraffic();
        const DrawData data = builder->build(snapshot, *snapshot.renderContext);
        EXPECT_GE(builder->rowsRebuiltLastBuild(), 1);
        EXPECT_EQ(backend.traffic().texturesCreated, 0u);
        EXPECT_EQ(backend.traffic().texturesRefused, 0u);
        EXPECT_EQ(backend.traffic().textureBytes, 0u);
        builder->encode(data);
    }

    // Drawn over its 20 x 5 cells the right way up, colours kept.
    const std::vector<std::uint8_t> pixels = backend.frameRGBA();
    const double cw = cell().width, ch = cell().height;
    // Takes a point as fractions of the image's area, with y counted from the top. (0.5, 0.9)
    // falls on image row 288 of 320, inside the green quarter that starts at 240.
    auto colour = [&](double fx, double fy) {
        const std::size_t x = static_cast<std::size_t>(20 * cw * fx);
        const std::size_t y = static_cast<std::size_t>(5 * ch * fy);
        const std::uint8_t* p =
            &pixels[(y * static_cast<std::size_t>(backend.frameWidth()) + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(colour(0.2, 0.3), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(colour(0.8, 0.3), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(colour(0.5, 0.9), (std::array<int, 3>{0, 255, 0}));
}

// Images that fit keep their size and are never enlarged. The shorter side is held at 1 or more:
// 5000 x 3 scaled to 256 wide would be 0.15 high, which would leave no texture.
TEST(KittyTextureSize, FitsTheLongerSideAndKeepsTheAspect) {
    const struct {
        int width, height, maxSide, expectedWidth, expectedHeight;
    } cases[] = {{100, 50, 256, 100, 50},   {256, 256, 256, 256, 256}, {640, 320, 256, 256, 128},
                 {320, 640, 256, 128, 256}, {5000, 3, 256, 256, 1},    {3, 1000, 100, 1, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(kittyTextureSize(c.width, c.height, c.maxSide),
                  std::make_pair(c.expectedWidth, c.expectedHeight));
    }
}

// Scaling by whole factors averages each block of premultiplied pixels;
// one to one it is the unscaled conversion.
TEST(KittyScaledConversion, AveragesPremultipliedBlocksAndFlipsRows) {
    // 4 x 2: opaque white, transparent red, then half-alpha grey pairs.
    const std::vector<std::uint8_t> rgba = {
        255, 255, 255, 255, 255, 0, 0, 0, 10,  20,  30,  255, 10,  20,  30,  255,  //
        100, 100, 100, 128, 100, 100, 100, 128, 0, 0, 0, 0, 200, 200, 200, 255};
    EXPECT_EQ(kittyPremultipliedRGBAScaled(rgba, 4, 2, 4, 2),
              kittyPremultipliedRGBA(rgba, 4, 2, true));
    // Each half a 2 x 2 block: colour the rounded mean of colour x alpha
    // (left: (255 x 255 + 2 x 100 x 128) / (4 x 255) = 88.8), alpha the mean.
    EXPECT_EQ(kittyPremultipliedRGBAScaled(rgba, 4, 2, 2, 1),
              (std::vector<std::uint8_t>{89, 89, 89, 128, 55, 60, 65, 191}));
    // Rows flipped: the image's top row is the texture's last.
    EXPECT_EQ(kittyPremultipliedRGBAScaled(rgba, 4, 2, 1, 2),
              (std::vector<std::uint8_t>{75, 75, 75, 128, 69, 74, 79, 191}));
}

TEST_F(RowDrawDataTest, UnderlinesCoverOneCellPerGlyph) {
    const auto& f = frameOf(10, 1, "\x1b[4ma中\x1b[0m");
    const auto& d = f.rows[0].decorationCells;
    ASSERT_EQ(d.size(), 2u);
    const double w = cell().width;
    // The width is rounded up to whole pixels, so a cell 7.2 wide would get a line of 8 and
    // neighbouring lines meet without a gap.
    EXPECT_FLOAT_EQ(d[0].size.x, static_cast<float>(std::ceil(w)));
    EXPECT_FLOAT_EQ(d[1].position.x, static_cast<float>(w));
    EXPECT_FLOAT_EQ(d[1].size.x, static_cast<float>(std::ceil(w)));  // one cell, not two
}

}  // namespace
}  // namespace tervix::gpu
