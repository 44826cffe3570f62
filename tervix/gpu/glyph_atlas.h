// A square texture of glyphs with a CPU copy of its pixels: regions handed
// out by shelf packing with a one-pixel gutter, grown by doubling up to a
// maximum and emptied when full at the maximum. Used only by its renderer's
// frame build, one frame at a time; it takes no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tervix/gpu/gpu_backend.h"

namespace tervix::gpu {

enum class GlyphAtlasFormat : std::uint8_t { grayscale, bgra };
enum class GlyphAtlasKind : std::uint8_t { grayscale, color };

std::string_view glyphAtlasFormatName(GlyphAtlasFormat format);

// Atlas pixels; x and y count from the texture's first column and row.
struct AtlasRegion {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const AtlasRegion&, const AtlasRegion&) = default;
};

class GlyphAtlas {
  public:
    // None when the backend makes no texture. The side is min(size,
    // maxSize), at least 256; a maximum below that side becomes the side.
    static std::unique_ptr<GlyphAtlas> create(GpuBackend& backend, int size, int maxSize,
                                              GlyphAtlasFormat format);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // TERVIX_ATLAS_MAX when it is a whole decimal integer (at least 256, at
    // most 16384 on a device that takes large textures, else 8192); else
    // 8192 for grayscale and 4096 for bgra.
    static int recommendedMaxSize(bool deviceSupportsLargeTextures, GlyphAtlasFormat format);

    // Exactly width x height pixels for a new glyph, growing or emptying
    // the atlas when needed (didReset tells which); none when it cannot fit.
    std::optional<AtlasRegion> ensureRegion(int width, int height);
    // A bitmap of 4 bytes a pixel (blue, green, red, alpha, premultiplied,
    // first row the glyph's top) into a region of its size: the glyph's
    // bottom row lands on the region's first row; grayscale keeps alpha.
    // Refused (false) when the size differs from the region's or the
    // buffer is not width x height x 4 bytes.
    bool write(const AtlasRegion& region, std::span<const std::uint8_t> pixels, int width,
               int height);

    GlyphAtlasFormat format() const { return format_; }
    int bytesPerPixel() const { return bytesPerPixel_; }
    int size() const { return size_; }
    int maxSize() const { return maxSize_; }
    GpuTextureId texture() const { return texture_; }
    bool didReset() const { return didReset_; }
    bool frozen() const { return frozen_; }
    void setFrozen(bool frozen) { frozen_ = frozen; }
    int rowHeight() const { return rowHeight_; }
    // The CPU copy: size x size x bytesPerPixel, row 0 first.
    std::span<const std::uint8_t> data() const { return data_; }

    // Where the atlas's messages go (the diagnostic log by default).
    void setLogSink(std::function<void(std::string_view)> sink) { log_ = std::move(sink); }

  private:
    GlyphAtlas(GpuBackend& backend, GlyphAtlasFormat format, int side, int maxSize,
               GpuTextureId texture);
    std::optional<AtlasRegion> reserve(int width, int height);
    void grow(int newSize);
    void reset();
    void uploadAll();

    GpuBackend& backend_;
    GlyphAtlasFormat format_;
    int bytesPerPixel_;
    int maxSize_;
    int size_;
    GpuTextureId texture_;
    std::vector<std::uint8_t> data_;
    int nextX_ = 0, nextY_ = 0, rowHeight_ = 0;
    bool didReset_ = false;
    bool frozen_ = false;
    bool loggedFrozenMiss_ = false;
    bool loggedResetOverflow_ = false;
    std::function<void(std::string_view)> log_;
};

}  // namespace tervix::gpu
