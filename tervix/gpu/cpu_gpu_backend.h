// The reference executor of GpuBackend: textures in memory and every draw
// rasterised on the CPU into a premultiplied image, with the pipelines'
// arithmetic (linear sampling clamped to the edge, pixel centres inside a
// quad drawn, "over" blending). It draws the axis-aligned quads the row
// and caret builders emit: each six vertices of a vertex list are one quad.
// For tests and benchmarks; a frame is slow to draw.
#pragma once

#include <map>
#include <vector>

#include "tervix/gpu/gpu_backend.h"
#include "tervix/gpu/gpu_traffic.h"

namespace tervix::gpu {

class CpuGpuBackend final : public GpuBackend {
  public:
    struct Texture {
        GpuPixelFormat format = GpuPixelFormat::r8;
        int width = 0, height = 0;
        std::vector<std::uint8_t> bytes;
    };

    GpuTextureId createTexture(GpuPixelFormat format, int width, int height) override;
    void destroyTexture(GpuTextureId texture) override;
    bool replaceRegion(GpuTextureId texture, int x, int y, int width, int height,
                       std::span<const std::uint8_t> bytes, std::size_t bytesPerRow) override;

    GpuBufferId createBuffer(std::span<const std::byte> bytes) override;
    void destroyBuffer(GpuBufferId buffer) override;

    void beginFrame(int width, int height, Float4 clearColor) override;
    void drawTextCells(GpuPipeline pipeline, GpuTextureId texture,
                       std::span<const TextCell> cells) override;
    void drawColorCells(std::span<const ColorCell> cells) override;
    void drawGlyphVertices(GpuPipeline pipeline, GpuTextureId texture,
                           std::span<const GlyphVertex> vertices) override;
    void drawColorVertices(std::span<const ColorVertex> vertices) override;
    void drawTextCellBuffer(GpuPipeline pipeline, GpuTextureId texture, GpuBufferId buffer,
                            std::size_t count) override;
    void drawColorCellBuffer(GpuBufferId buffer, std::size_t count) override;
    void drawGlyphVertexBuffer(GpuPipeline pipeline, GpuTextureId texture, GpuBufferId buffer,
                               std::size_t vertexCount) override;
    void endFrame() override {}

    // What crossed to the device since the last reset.
    const GpuTraffic& traffic() const { return traffic_; }
    void resetTraffic() { traffic_ = {}; }
    std::size_t bufferCount() const { return buffers_.size(); }

    // The draws of the current frame in order (a buffer draw has fromBuffer).
    struct DrawCall {
        GpuPipeline pipeline = GpuPipeline::color;
        GpuTextureId texture = 0;
        std::size_t records = 0;
        bool fromBuffer = false;
    };
    const std::vector<DrawCall>& drawLog() const { return drawLog_; }

    const Texture* texture(GpuTextureId id) const;
    std::size_t textureCount() const { return textures_.size(); }
    // Textures larger than this side are refused (a device's limit).
    void setMaxTextureSide(int side) { maxSide_ = side; }
    int maxTextureSide() const override { return maxSide_; }
    // Every write into a texture fails from now on (a device that lost its
    // memory), until switched back.
    void setWritesFail(bool fail) { writesFail_ = fail; }

    int frameWidth() const { return width_; }
    int frameHeight() const { return height_; }
    // The frame as premultiplied RGBA bytes, rows from the top.
    std::vector<std::uint8_t> frameRGBA() const;

  private:
    void fillQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                  const Texture* texture, bool gray, Float4 color, bool solid);
    Float4 sample(const Texture& texture, float u, float v) const;
    void drawCells(GpuPipeline pipeline, GpuTextureId texture, std::span<const TextCell> cells);
    void fillColorCells(std::span<const ColorCell> cells);
    void fillGlyphVertices(GpuPipeline pipeline, GpuTextureId texture,
                           std::span<const GlyphVertex> vertices);

    template <class Record>
    std::span<const Record> records(GpuBufferId buffer, std::size_t count) const;
    void logDraw(GpuPipeline pipeline, GpuTextureId texture, std::size_t records, bool fromBuffer,
                 std::size_t uploadBytes);

    std::map<GpuTextureId, Texture> textures_;
    std::map<GpuBufferId, std::vector<std::byte>> buffers_;
    GpuBufferId nextBufferId_ = 1;
    GpuTraffic traffic_;
    std::vector<DrawCall> drawLog_;
    GpuTextureId nextId_ = 1;
    int maxSide_ = 16384;
    bool writesFail_ = false;
    int width_ = 0, height_ = 0;
    std::vector<Float4> pixels_;  // premultiplied, rows from the bottom
};

}  // namespace tervix::gpu
