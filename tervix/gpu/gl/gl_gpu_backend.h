// The GPU renderer's backend on OpenGL 3.3 core: textures of the share
// group, kept buffers for cached rows, and the six pipelines as GLSL 330
// programs. Cell records are drawn instanced (one record per instance, six
// vertices each); vertex lists as plain triangles. Per-frame records go
// through the renderer's buffer pool, whose buffers come back when the
// frame's fence has passed.
//
// Made with a context of the share group current; used on the thread that
// renders, with the drawable's context current. Vertex arrays are not
// shared between contexts, so each frame makes its own.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <span>

#include "support/result.h"
#include "tervix/gpu/gl/gl_object_graveyard.h"
#include "tervix/gpu/gl/gl_texture.h"
#include "tervix/gpu/gl/gpu_buffer.h"
#include "tervix/gpu/gl/gpu_buffer_pool.h"
#include "tervix/gpu/gpu_backend.h"
#include "tervix/gpu/gpu_traffic.h"

class QOpenGLFunctions_3_3_Core;

namespace tervix {

class GlGpuBackend final : public gpu::GpuBackend {
  public:
    // A float attribute of a record: its shader location, size and offset.
    struct Attribute {
        unsigned location;
        int components;
        std::size_t offset;
    };

    // Builds the six programs; the GL-worded error of the first that fails.
    static Result<std::unique_ptr<GlGpuBackend>> create(
        std::shared_ptr<GpuBufferFactory> buffers, std::shared_ptr<GlObjectGraveyard> graveyard);
    ~GlGpuBackend() override;
    GlGpuBackend(const GlGpuBackend&) = delete;
    GlGpuBackend& operator=(const GlGpuBackend&) = delete;

    // Where the next frame goes: the framebuffer object, and the pool its
    // per-frame records are uploaded through (the caller begins and commits
    // the pool's frame around it). Without a pool those draws are skipped.
    void setTarget(unsigned framebuffer, GpuBufferPool* pool);

    int maxTextureSide() const override { return maxTextureSize_; }
    gpu::GpuTextureId createTexture(gpu::GpuPixelFormat format, int width, int height) override;
    void destroyTexture(gpu::GpuTextureId texture) override;
    bool replaceRegion(gpu::GpuTextureId texture, int x, int y, int width, int height,
                       std::span<const std::uint8_t> bytes, std::size_t bytesPerRow) override;

    gpu::GpuBufferId createBuffer(std::span<const std::byte> bytes) override;
    void destroyBuffer(gpu::GpuBufferId buffer) override;

    void beginFrame(int width, int height, gpu::Float4 clearColor) override;
    void drawTextCells(gpu::GpuPipeline pipeline, gpu::GpuTextureId texture,
                       std::span<const gpu::TextCell> cells) override;
    void drawColorCells(std::span<const gpu::ColorCell> cells) override;
    void drawGlyphVertices(gpu::GpuPipeline pipeline, gpu::GpuTextureId texture,
                           std::span<const gpu::GlyphVertex> vertices) override;
    void drawColorVertices(std::span<const gpu::ColorVertex> vertices) override;
    void drawTextCellBuffer(gpu::GpuPipeline pipeline, gpu::GpuTextureId texture,
                            gpu::GpuBufferId buffer, std::size_t count) override;
    void drawColorCellBuffer(gpu::GpuBufferId buffer, std::size_t count) override;
    void drawGlyphVertexBuffer(gpu::GpuPipeline pipeline, gpu::GpuTextureId texture,
                               gpu::GpuBufferId buffer, std::size_t vertexCount) override;
    void endFrame() override;

    int maxTextureSize() const { return maxTextureSize_; }
    const GlTexture* texture(gpu::GpuTextureId id) const;
    std::size_t textureCount() const { return textures_.size(); }
    std::size_t bufferCount() const { return buffers_.size(); }

    // What the last frame cost, counted from the end of the frame before
    // it: the rows and glyphs its build uploaded belong to it.
    const gpu::GpuTraffic& lastFrameTraffic() const { return lastFrame_; }
    // Everything since the backend was made.
    const gpu::GpuTraffic& totalTraffic() const { return total_; }

  private:
    struct Program {
        unsigned name = 0;
        int viewport = -1;
    };
    struct KeptBuffer {
        std::shared_ptr<GpuBuffer> buffer;
        unsigned name = 0;
        std::size_t length = 0;
    };

    GlGpuBackend(std::shared_ptr<GpuBufferFactory> buffers,
                 std::shared_ptr<GlObjectGraveyard> graveyard)
        : bufferFactory_(std::move(buffers)), graveyard_(std::move(graveyard)) {}

    // Binds the program, its blending, its texture and the records, then
    // draws: per instance six vertices, or `count` vertices.
    void draw(gpu::GpuPipeline pipeline, gpu::GpuTextureId texture, unsigned buffer,
              std::size_t stride, std::span<const Attribute> attributes, bool instanced,
              std::size_t count);
    template <class Record>
    unsigned upload(std::span<const Record> records);
    const KeptBuffer* kept(gpu::GpuBufferId id) const;
    void count(std::size_t gpu::GpuTraffic::*field, std::size_t amount);

    std::shared_ptr<GpuBufferFactory> bufferFactory_;
    std::shared_ptr<GlObjectGraveyard> graveyard_;
    Program programs_[6];
    int maxTextureSize_ = 0;

    std::map<gpu::GpuTextureId, std::unique_ptr<GlTexture>> textures_;
    gpu::GpuTextureId nextTexture_ = 1;
    std::map<gpu::GpuBufferId, KeptBuffer> buffers_;
    gpu::GpuBufferId nextBuffer_ = 1;

    unsigned framebuffer_ = 0;
    GpuBufferPool* pool_ = nullptr;
    unsigned vertexArray_ = 0;  // of the frame being drawn; 0 outside a frame
    int width_ = 0, height_ = 0;
    // State of the frame being drawn, so that the draws of one layer across
    // the rows set only their buffer.
    QOpenGLFunctions_3_3_Core* gl_ = nullptr;
    int program_ = -1;
    unsigned boundTexture_ = 0;
    unsigned enabledAttributes_ = 0;  // bit per location
    unsigned viewportSet_ = 0;        // bit per pipeline

    gpu::GpuTraffic sinceLastFrame_;
    gpu::GpuTraffic lastFrame_;
    gpu::GpuTraffic total_;
};

}  // namespace tervix
