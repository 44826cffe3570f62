// One glyph drawn alone into a small premultiplied BGRA bitmap, the form
// both atlases take: FreeType's coverage mask becomes white with that
// coverage, a colour glyph (FreeType's BGRA bitmaps) keeps its colours, and
// a fixed-size colour strike is scaled to the wanted pixel size first.
#pragma once

#include <cstdint>
#include <vector>

#include "tervix/gpu/renderer_caches.h"
#include "tervix/render/font_face.h"

namespace tervix::gpu {

struct GlyphBitmap {
    int width = 0, height = 0;       // at least 1
    int bearingX = 0, bearingY = 0;  // bottom-left corner from the glyph origin, y up
    // width x height x 4 bytes: blue, green, red, alpha, premultiplied;
    // the first row is the glyph's top.
    std::vector<std::uint8_t> pixels;
    bool isColor = false;
};

enum class GlyphRasterizationKind : std::uint8_t { bitmap, empty, transientFailure };

struct GlyphRasterizationResult {
    GlyphRasterizationKind kind = GlyphRasterizationKind::empty;
    GlyphBitmap bitmap;  // for bitmap
};

// premultiplied BGRA, rows from the top, scaled by area averaging.
std::vector<std::uint8_t> scaleBGRA(const std::vector<std::uint8_t>& pixels, int width, int height,
                                    int newWidth, int newHeight);

class GlyphRasterizer {
  public:
    // metrics.fontSize is the pixel size; an empty ink box is empty
    // without rasterising.
    GlyphRasterizationResult rasterize(const render::FontFace& font, std::uint32_t glyph,
                                       const GlyphMetrics& metrics) const;

    // The frame's font smoothing (set before each frame is built): on,
    // light hinting and grayscale anti-aliasing; off, monochrome hinting
    // and coverage of 0 or 255 only.
    bool fontSmoothing = true;
};

}  // namespace tervix::gpu
