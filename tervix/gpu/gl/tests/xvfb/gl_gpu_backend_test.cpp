// The OpenGL backend alone, on llvmpipe: every kind of draw, with
// translucent colours and textures of each format, comes out as the CPU
// executor draws it; textures keep to the device's limits and refuse what
// does not fit; counts beyond a kept buffer draw what it holds.
#include <gtest/gtest.h>

#include <QOpenGLFunctions_3_3_Core>

#include <cstring>
#include <functional>
#include <vector>

#include "tervix/gpu/cpu_gpu_backend.h"
#include "tervix/gpu/gl/gl_context.h"
#include "tervix/gpu/gl/gl_gpu_backend.h"
#include "tervix/gpu/gl/gl_gpu_device.h"
#include "tervix/gpu/gl/gl_offscreen_framebuffer.h"
#include "tervix/gpu/gl/tests/gl_test_support.h"
#include "tervix/gpu/tests/gpu_artifacts.h"
#include "tervix/gpu/tests/image_difference.h"

namespace tervix {
namespace {

using gpu::ColorCell;
using gpu::ColorVertex;
using gpu::Float4;
using gpu::GlyphVertex;
using gpu::GpuBackend;
using gpu::GpuPipeline;
using gpu::GpuPixelFormat;
using gpu::GpuTextureId;
using gpu::TextCell;

constexpr int frameWidth = 64;
constexpr int frameHeight = 48;

// The components of a corner choose between the two edges on each axis, and the same corner is
// passed on as texture coordinate, so the quad shows the whole texture.
std::vector<GlyphVertex> quad(float x0, float y0, float x1, float y1, Float4 color) {
    std::vector<GlyphVertex> out;
    for (const gpu::Float2 c : gpu::kQuadCorners)
        out.push_back({{c.x ? x1 : x0, c.y ? y1 : y0}, {c.x, c.y}, color});
    return out;
}

// Uses the same corners in the same order as quad, but without texture coordinates.
std::vector<ColorVertex> colorQuad(float x0, float y0, float x1, float y1, Float4 color) {
    std::vector<ColorVertex> out;
    for (const gpu::Float2 c : gpu::kQuadCorners) {
        ColorVertex v;
        v.position = {c.x ? x1 : x0, c.y ? y1 : y0};
        v.color = color;
        out.push_back(v);
    }
    return out;
}

// The result views the vector's own memory, so the vector must outlive the use of the span and
// must not be resized meanwhile.
template <class Record>
std::span<const std::byte> bytesOf(const std::vector<Record>& records) {
    return std::as_bytes(std::span<const Record>(records));
}

// The same calls on either backend: textures of the three formats, then a
// frame of every draw kind over a translucent clear.
struct Scene {
    const char* name;
    // Runs once on the CPU backend and once on the GL one. Texture and buffer ids belong to the
    // backend that made them, so each scene creates its own instead of sharing them between runs.
    std::function<void(GpuBackend&)> draw;
};

GpuTextureId texture(GpuBackend& backend, GpuPixelFormat format, int w, int h,
                     const std::vector<std::uint8_t>& bytes) {
    const GpuTextureId id = backend.createTexture(format, w, h);
    // The rows are packed without gaps: a 12-pixel rgba8 row is 12 * 4 = 48 bytes.
    backend.replaceRegion(id, 0, 0, w, h, bytes,
                          static_cast<std::size_t>(w) * gpu::bytesPerPixel(format));
    return id;
}

// Coverage and colours that vary across each texture, so sampling shows.
std::vector<std::uint8_t> ramp(int w, int h, int channels) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The width must be at least 2, or this divides by zero. Values wrap at 256: in the
            // last column of row 1, 255 + 40 = 295 becomes 39.
            const int alpha = (x * 255 / (w - 1) + y * 40) % 256;
            // A single channel holds the coverage itself. With four, the colours are scaled by
            // alpha and never exceed it, as premultiplied pixels require: an alpha of 255 gives
            // 60, 120, 180, 255.
            for (int c = 0; c < channels; ++c)
                out.push_back(static_cast<std::uint8_t>(
                    channels == 1 || c == 3 ? alpha : alpha * ((c + 1) * 60 % 256) / 255));
        }
    return out;
}

const Scene scenes[] = {
    {"solid colours, straight and translucent",
     [](GpuBackend& b) {
         b.beginFrame(frameWidth, frameHeight, {0.1f, 0.2f, 0.3f, 1});
         // The second cell is half transparent and overlaps the first, so both blending and the
         // order within one call affect the result.
         const std::vector<ColorCell> cells = {{{4, 4}, {20, 10}, {1, 0, 0, 1}},
                                               {{10, 8}, {20, 10}, {0, 1, 0, 0.5f}}};
         b.drawColorCells(cells);
         b.drawColorVertices(colorQuad(30, 20, 60, 44, {0.2f, 0.4f, 1, 0.25f}));
         b.endFrame();
     }},
    {"a translucent clear",
     [](GpuBackend& b) {
         b.beginFrame(frameWidth, frameHeight, {0.8f, 0.4f, 0.2f, 0.5f});
         b.drawColorVertices(colorQuad(8, 8, 40, 30, {1, 1, 1, 0.5f}));
         b.endFrame();
     }},
    {"coverage, colour glyphs and images, in lists and cells",
     [](GpuBackend& b) {
         // The three textures differ in size as well as format, so a wrong binding or row length
         // shows up in the picture.
         const GpuTextureId gray = texture(b, GpuPixelFormat::r8, 16, 8, ramp(16, 8, 1));
         const GpuTextureId bgra = texture(b, GpuPixelFormat::bgra8, 8, 8, ramp(8, 8, 4));
         const GpuTextureId rgba = texture(b, GpuPixelFormat::rgba8, 12, 6, ramp(12, 6, 4));
         b.beginFrame(frameWidth, frameHeight, {0, 0, 0, 1});
         // The first cell shows the texture at its own size of 16 by 8. The second enlarges a part
         // of it and tints it with a translucent colour, which brings scaling and partial texture
         // coordinates into the comparison.
         const std::vector<TextCell> grayCells = {
             {{2, 2}, {16, 8}, {0, 0}, {1, 1}, {1, 0.8f, 0.2f, 1}},
             {{20, 2}, {32, 16}, {0.25f, 0}, {0.5f, 1}, {0.3f, 0.9f, 1, 0.6f}}};
         b.drawTextCells(GpuPipeline::cellTextGray, gray, grayCells);
         const std::vector<TextCell> colourCells = {
             {{2, 20}, {16, 16}, {0, 0}, {1, 1}, {1, 1, 1, 1}}};
         b.drawTextCells(GpuPipeline::cellText, bgra, colourCells);
         b.drawGlyphVertices(GpuPipeline::text, rgba, quad(24, 24, 60, 42, {1, 1, 1, 1}));
         b.drawGlyphVertices(GpuPipeline::textGray, gray, quad(40, 2, 56, 18, {0, 1, 0.5f, 1}));
         b.endFrame();
     }},
    {"records kept in buffers",
     [](GpuBackend& b) {
         const GpuTextureId gray = texture(b, GpuPixelFormat::r8, 16, 8, ramp(16, 8, 1));
         const std::vector<ColorCell> colours = {{{0, 0}, {30, 30}, {0.5f, 0.5f, 1, 1}},
                                                 {{16, 16}, {30, 30}, {1, 0.2f, 0.2f, 0.7f}}};
         // Holds one record, while the draw below asks for 50, so that draw must stop after the
         // first.
         const std::vector<TextCell> glyphs = {{{4, 4}, {48, 24}, {0, 0}, {1, 1}, {1, 1, 1, 1}}};
         const std::vector<GlyphVertex> image = quad(34, 30, 62, 46, {0.9f, 0.9f, 0.2f, 1});
         const auto colourBuffer = b.createBuffer(bytesOf(colours));
         const auto glyphBuffer = b.createBuffer(bytesOf(glyphs));
         const auto imageBuffer = b.createBuffer(bytesOf(image));
         b.beginFrame(frameWidth, frameHeight, {0, 0, 0, 1});
         b.drawColorCellBuffer(colourBuffer, colours.size());
         // Asking for more than a buffer holds draws what it holds.
         b.drawTextCellBuffer(GpuPipeline::cellTextGray, gray, glyphBuffer, 50);
         // The buffer is destroyed right after this call and before the frame ends, so a draw
         // already made must come out alike on both backends.
         b.drawGlyphVertexBuffer(GpuPipeline::textGray, gray, imageBuffer, image.size());
         // A buffer that is gone draws nothing.
         b.destroyBuffer(imageBuffer);
         b.drawGlyphVertexBuffer(GpuPipeline::text, gray, imageBuffer, image.size());
         b.endFrame();
     }},
};

class GlGpuBackendTest : public gpu_testing::GlDeviceTest {
  protected:
    // body runs with the device's context current and a backend drawing
    // into a framebuffer of the frame's size through a pool.
    void withBackend(const std::function<void(GlGpuBackend&, GlOffscreenFramebuffer&)>& body) {
        device_->withContext([&] {
            Result<std::unique_ptr<GlGpuBackend>> backend =
                GlGpuBackend::create(device_->bufferFactory(), device_->graveyard());
            // A failed assertion leaves only this lambda: body is not run, and the test continues
            // after withBackend with the failure recorded.
            ASSERT_TRUE(backend) << backend.message();
            auto target = GlOffscreenFramebuffer::create(QSize(frameWidth, frameHeight));
            ASSERT_TRUE(target);
            GpuBufferPool pool(*device_->bufferFactory());
            // Opens the pool's frame before body runs, so that uploads made while drawing end up
            // in the batch committed below.
            pool.beginFrame();
            (*backend)->setTarget(target->name(), &pool);
            body(**backend, *target);
            const std::optional<std::uint64_t> batch = pool.commitFrame();
            // Waits until the GPU has finished. Only then may the batch be completed without a
            // fence, because completing it lets its buffers be reused.
            currentGlFunctions()->glFinish();
            // A body that uploaded nothing through the pool yields no batch, so there is nothing
            // to complete.
            if (batch) pool.recycler().complete(*batch);
            // Reads the error flag after body and the clean-up of the frame, so a GL error left
            // unread by the draws also fails the test.
            EXPECT_EQ(currentGlFunctions()->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        });
    }
};

TEST_F(GlGpuBackendTest, EveryKindOfDrawComesOutAsTheCpuExecutorDrawsIt) {
    int index = 0;
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        gpu::CpuGpuBackend cpu;
        scene.draw(cpu);
        const QImage expected =
            gpu::testing::rgbaImage(cpu.frameRGBA(), cpu.frameWidth(), cpu.frameHeight());
        withBackend([&](GlGpuBackend& gl, GlOffscreenFramebuffer& target) {
            scene.draw(gl);
            QImage drawn = target.read();
            // Changes only the label of the format, not the pixel bytes. A conversion would
            // multiply the colours by alpha, which would alter the translucent scenes before they
            // are compared.
            drawn.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
            // Saved before the comparison, so the picture is there to look at when the check
            // fails. The index gives each scene its own file.
            drawn.save(
                gpu::testing::artifactPath("gl-backend-" + std::to_string(index++) + ".png"));
            // The last argument is the tolerance: blending and sampling may round slightly
            // differently on the two backends, so only pixels beyond a difference of 2 count.
            const gpu::testing::ImageDifference d =
                gpu::testing::imageDifference(drawn, expected, 2);
            EXPECT_EQ(d.pixelsOver, 0) << "largest difference " << d.maxDifference;
            EXPECT_GT(gl.lastFrameTraffic().drawCalls, 0u);
        });
    }
}

TEST_F(GlGpuBackendTest, TexturesKeepToTheDeviceAndRefuseWhatDoesNotFit) {
    withBackend([&](GlGpuBackend& gl, GlOffscreenFramebuffer&) {
        const int maxSide = gl.maxTextureSize();
        EXPECT_EQ(maxSide, device_->maxTextureSize());
        // One texel over the limit, and below it a height of zero. A refused texture gets id 0 and
        // must leave nothing behind, hence the count of 0.
        EXPECT_EQ(gl.createTexture(GpuPixelFormat::r8, maxSide + 1, 4), 0u);
        EXPECT_EQ(gl.createTexture(GpuPixelFormat::bgra8, 4, 0), 0u);
        EXPECT_EQ(gl.textureCount(), 0u);

        const GpuTextureId rgba = gl.createTexture(GpuPixelFormat::rgba8, 3, 2);
        ASSERT_NE(rgba, 0u);
        // Rows 13 bytes apart: not a whole number of texels.
        std::vector<std::uint8_t> rows(13 + 12, 0);
        // The source is 13 + 12 = 25 bytes, since the last row needs no padding. The expected 24
        // bytes are the two rows of 3 * 4 bytes packed together.
        std::vector<std::uint8_t> expected(24, 0);
        for (std::size_t i = 0; i < 12; ++i) {
            // The first row becomes 1 to 12 and the second 100 to 111, with byte 12 between them
            // left at 0. An upload that took rows as 12 bytes apart would start the second row
            // with that 0.
            rows[i] = expected[i] = static_cast<std::uint8_t>(i + 1);
            rows[13 + i] = expected[12 + i] = static_cast<std::uint8_t>(100 + i);
        }
        EXPECT_TRUE(gl.replaceRegion(rgba, 0, 0, 3, 2, rows, 13));
        EXPECT_EQ(gl.texture(rgba)->read(), expected);

        struct Refused {
            const char* why;
            int x, y, w, h;
            std::size_t bytes, bytesPerRow;
        };
        // Each case breaks one rule for the 3 by 2 texture: 1 + 3 is over the width of 3, 1 + 2 is
        // over the height of 2, a row of three texels needs 12 bytes and not 8, and two such rows
        // need 24 and not 20.
        const Refused refused[] = {
            {"outside on the right", 1, 0, 3, 1, 12, 12},
            {"outside below", 0, 1, 3, 2, 24, 12},
            {"a negative corner", -1, 0, 1, 1, 4, 4},
            {"rows shorter than the width", 0, 0, 3, 1, 12, 8},
            {"too few bytes for the rows", 0, 0, 3, 2, 20, 12},
        };
        for (const Refused& r : refused) {
            SCOPED_TRACE(r.why);
            // Filled with 7, so that a refused call which had still written part of its region
            // would show when the texture is read back below.
            const std::vector<std::uint8_t> bytes(r.bytes, 7);
            EXPECT_FALSE(gl.replaceRegion(rgba, r.x, r.y, r.w, r.h, bytes, r.bytesPerRow));
        }
        EXPECT_EQ(gl.texture(rgba)->read(), expected);
        // Only one texture exists, so the id after it belongs to none and must be refused although
        // it is not 0.
        EXPECT_FALSE(gl.replaceRegion(rgba + 1, 0, 0, 1, 1, rows, 4));
        gl.destroyTexture(rgba);
        EXPECT_EQ(gl.texture(rgba), nullptr);

        // Empty data gives id 0 and no buffer, which the count below confirms.
        EXPECT_EQ(gl.createBuffer({}), 0u);
        EXPECT_EQ(gl.bufferCount(), 0u);
    });
}

}  // namespace
}  // namespace tervix
