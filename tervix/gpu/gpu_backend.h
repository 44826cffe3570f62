// What the GPU renderer needs of a graphics API: textures it can create and
// patch, buffers that keep records between frames, and draws of the record
// arrays (uploaded with the draw) or of buffers with one of six pipelines. The
// OpenGL backend implements it on the GPU; CpuGpuBackend draws into an image
// for tests. Calls come from the one thread that builds and draws a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "tervix/gpu/gpu_records.h"

namespace tervix::gpu {

enum class GpuPixelFormat : std::uint8_t {
    r8,     // one coverage byte
    bgra8,  // blue, green, red, alpha; premultiplied
    rgba8,  // red, green, blue, alpha; premultiplied (images)
};

int bytesPerPixel(GpuPixelFormat format);

// Blending is "over" with a premultiplied destination: source RGB times one
// (text and images, whose fragments are premultiplied) or times source alpha
// (solid colours, straight), destination times one minus source alpha.
enum class GpuPipeline : std::uint8_t {
    text,          // GlyphVertex, terminal_text_fragment
    textGray,      // GlyphVertex, terminal_text_fragment_gray
    color,         // ColorVertex
    cellText,      // TextCell, terminal_text_fragment
    cellTextGray,  // TextCell, terminal_text_fragment_gray
    cellColor,     // ColorCell
};

// A buffer the backend keeps on the device; 0 is none.
using GpuBufferId = std::uint32_t;

class GpuBackend {
  public:
    virtual ~GpuBackend() = default;

    // The largest side of a texture the device makes; larger ones are
    // refused. A backend that cannot tell has no limit of its own.
    virtual int maxTextureSide() const { return std::numeric_limits<int>::max(); }
    // A zero-filled width x height texture sampled linearly, clamped to its
    // edge; 0 when the device refuses.
    virtual GpuTextureId createTexture(GpuPixelFormat format, int width, int height) = 0;
    virtual void destroyTexture(GpuTextureId texture) = 0;
    // Copies rows of bytesPerRow bytes (the first row lands on row y, rows
    // counted from the texture's first row) into the rectangle. False, and
    // nothing written, for a rectangle outside the texture or too few bytes.
    virtual bool replaceRegion(GpuTextureId texture, int x, int y, int width, int height,
                               std::span<const std::uint8_t> bytes, std::size_t bytesPerRow) = 0;

    // A buffer holding a copy of the bytes until destroyed: the records of a
    // cached row, uploaded once and drawn every frame. 0 when refused or
    // for no bytes.
    virtual GpuBufferId createBuffer(std::span<const std::byte> bytes) = 0;
    virtual void destroyBuffer(GpuBufferId buffer) = 0;

    // A frame: cleared to the colour (straight RGBA), viewport in pixels.
    virtual void beginFrame(int width, int height, Float4 clearColor) = 0;
    // texture is ignored by the colour pipelines.
    virtual void drawTextCells(GpuPipeline pipeline, GpuTextureId texture,
                               std::span<const TextCell> cells) = 0;
    virtual void drawColorCells(std::span<const ColorCell> cells) = 0;
    virtual void drawGlyphVertices(GpuPipeline pipeline, GpuTextureId texture,
                                   std::span<const GlyphVertex> vertices) = 0;
    virtual void drawColorVertices(std::span<const ColorVertex> vertices) = 0;
    // The same draws from records kept in a buffer (nothing is uploaded).
    virtual void drawTextCellBuffer(GpuPipeline pipeline, GpuTextureId texture, GpuBufferId buffer,
                                    std::size_t count) = 0;
    virtual void drawColorCellBuffer(GpuBufferId buffer, std::size_t count) = 0;
    virtual void drawGlyphVertexBuffer(GpuPipeline pipeline, GpuTextureId texture,
                                       GpuBufferId buffer, std::size_t vertexCount) = 0;
    virtual void endFrame() = 0;
};

}  // namespace tervix::gpu
