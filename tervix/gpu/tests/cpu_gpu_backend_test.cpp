/*
 * Drives the CPU backend with textures, cells and buffers small enough to work the results out by
 * hand, then reads back its pixels, traffic counts and draw log. An id of 0 stands for a texture
 * or buffer that was not created. The last test looks at the shader sources and needs no backend.
 */
#include "tervix/gpu/cpu_gpu_backend.h"

#include <gtest/gtest.h>

#include <string>

namespace tervix::gpu {
namespace {

TEST(CpuGpuBackendTest, RegionsOutsideTheTextureOrShortOfBytesAreRefused) {
    CpuGpuBackend backend;
    const GpuTextureId t = backend.createTexture(GpuPixelFormat::rgba8, 4, 4);
    ASSERT_NE(t, 0u);
    const std::vector<std::uint8_t> bytes(64, 7);
    struct Case {
        const char* name;
        int x, y, w, h;
        std::size_t bytes, stride;
        bool accepted;
    } cases[] = {{"whole", 0, 0, 4, 4, 64, 16, true},
                 {"outside", 2, 2, 4, 4, 64, 16, false},
                 {"negative", -1, 0, 2, 2, 64, 16, false},
                 {"short", 0, 0, 4, 4, 63, 16, false},
                 {"last row short of stride", 0, 0, 4, 2, 32, 16, true},
                 {"stride below a row", 0, 0, 4, 2, 64, 8, false}};
    // A full row is 4 pixels of 4 bytes, so four rows need 64 bytes and 63 are refused, as is a
    // stride of 8, under the 16 of a row.
    for (const Case& c : cases)
        EXPECT_EQ(
            backend.replaceRegion(t, c.x, c.y, c.w, c.h, std::span(bytes).first(c.bytes), c.stride),
            c.accepted)
            << c.name;
    EXPECT_EQ(backend.createTexture(GpuPixelFormat::r8, 0, 4), 0u);
    // The width of 16 is over the limit of 8, though the height of 4 is not.
    backend.setMaxTextureSide(8);
    EXPECT_EQ(backend.createTexture(GpuPixelFormat::r8, 16, 4), 0u);
}

TEST(CpuGpuBackendTest, PipelinesBlendOverTheClearColour) {
    CpuGpuBackend backend;
    const GpuTextureId coverage = backend.createTexture(GpuPixelFormat::r8, 2, 1);
    // Full coverage for the left texel, about half for the right.
    const std::vector<std::uint8_t> half{255, 128};
    ASSERT_TRUE(backend.replaceRegion(coverage, 0, 0, 2, 1, half, 2));
    backend.beginFrame(4, 2, {0, 0, 1, 1});
    // A half-transparent red cell over the left half, straight colour.
    const ColorCell red{{0, 0}, {2, 2}, {1, 0, 0, 0.5f}};
    backend.drawColorCells({&red, 1});
    // Premultiplied white text over the right half, sampled pixel for pixel.
    const TextCell text{{2, 0}, {2, 1}, {0, 0}, {1, 1}, {1, 1, 1, 1}};
    backend.drawTextCells(GpuPipeline::cellTextGray, coverage, {&text, 1});
    backend.endFrame();
    const auto rgba = backend.frameRGBA();
    auto px = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * 4 + x) * 4;
        return std::vector<int>{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    };
    // Half of red over blue leaves 127.5 in both channels, rounded to 128.
    EXPECT_EQ(px(0, 0), (std::vector<int>{128, 0, 128, 255}));
    EXPECT_EQ(px(2, 1), (std::vector<int>{255, 255, 255, 255}));  // the bottom row
    // Coverage 128 of 255 lifts red and green to 128 and leaves blue full.
    EXPECT_EQ(px(3, 1), (std::vector<int>{128, 128, 255, 255}));
    EXPECT_EQ(px(3, 0), (std::vector<int>{0, 0, 255, 255}));  // outside the cell
}

TEST(CpuGpuBackendTest, BufferDrawsMatchUploadedDrawsAndUploadNothing) {
    const std::vector<ColorCell> cells{{{0, 0}, {2, 1}, {1, 0, 0, 1}},
                                       {{1, 1}, {3, 1}, {0, 1, 0, 0.5f}}};
    CpuGpuBackend uploaded;
    uploaded.beginFrame(4, 2, {0, 0, 0, 1});
    uploaded.drawColorCells(cells);
    EXPECT_EQ(uploaded.traffic().drawUploadBytes, 2 * sizeof(ColorCell));

    CpuGpuBackend kept;
    EXPECT_EQ(kept.createBuffer({}), 0u);
    const GpuBufferId buffer = kept.createBuffer(std::as_bytes(std::span(cells)));
    ASSERT_NE(buffer, 0u);
    EXPECT_EQ(kept.traffic().bufferBytes, 2 * sizeof(ColorCell));
    // Dropping the bytes counted for the buffer's creation leaves the counts of the draw alone.
    kept.resetTraffic();
    kept.beginFrame(4, 2, {0, 0, 0, 1});
    // A count beyond the buffer draws what it holds.
    kept.drawColorCellBuffer(buffer, 5);
    EXPECT_EQ(kept.frameRGBA(), uploaded.frameRGBA());
    EXPECT_EQ(kept.traffic(), (GpuTraffic{0, 0, 0, 1}));
    ASSERT_EQ(kept.drawLog().size(), 1u);
    // Five records were asked for and two are held, so the log shows the clamped number.
    EXPECT_EQ(kept.drawLog()[0].records, 2u);
    EXPECT_TRUE(kept.drawLog()[0].fromBuffer);
    kept.destroyBuffer(buffer);
    EXPECT_EQ(kept.bufferCount(), 0u);
    // A destroyed buffer draws nothing.
    kept.drawColorCellBuffer(buffer, 2);
    EXPECT_EQ(kept.drawLog().back().records, 0u);
}

TEST(GpuRecordsTest, EveryShaderFunctionHasASource) {
    for (std::string_view name : shaderFunctionNames) {
        const std::string_view source = shaderSource(name);
        EXPECT_NE(source.find("#version 330 core"), std::string_view::npos) << name;
        EXPECT_NE(source.find("void main()"), std::string_view::npos) << name;
    }
    EXPECT_TRUE(shaderSource("terminal_missing").empty());
}

}  // namespace
}  // namespace tervix::gpu
