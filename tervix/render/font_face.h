// One font file at one size: a FreeType face for rasterising and metrics and
// a HarfBuzz font for shaping, both on the same file. Sizes and metrics are in
// points; glyph bitmaps are made in device pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/result.h"
#include "tervix/core/frame/frame_geometry.h"
#include "tervix/core/frame/frame_color.h"

struct FT_FaceRec_;
struct hb_font_t;

namespace tervix::render {

struct FontMetrics {
    double ascent = 0;
    double descent = 0;  // positive, below the baseline
    double leading = 0;
    double underlinePosition = 0;  // below the baseline is negative
    double underlineThickness = 0;
    double xHeight = 0;
};

// Glyph extents in points, y upwards from the baseline.
struct GlyphBounds {
    double minX = 0;
    double minY = 0;
    double width = 0;
    double height = 0;
};

// A rasterised glyph: an 8-bit coverage mask, or premultiplied BGRA for
// colour glyphs. left/top place the bitmap's top-left corner relative to
// the pen position in pixels of the bitmap (y upwards for top); pixelScale
// maps bitmap pixels to device pixels (colour strikes come at one size).
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    bool color = false;
    double pixelScale = 1;
    std::vector<std::uint8_t> pixels;
};

class FontFace {
  public:
    static Result<std::shared_ptr<FontFace>> open(const std::string& path, int index,
                                                          double pointSize);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Monotonic per face opened: caches key on it, never on the address.
    std::uint64_t id() const { return id_; }
    const std::string& path() const { return path_; }
    int index() const { return index_; }
    double pointSize() const { return pointSize_; }
    const FontMetrics& metrics() const { return metrics_; }
    bool isColor() const { return color_; }

    // 0 when the face has no glyph for the scalar.
    std::uint32_t glyphFor(char32_t scalar) const;
    bool hasGlyph(char32_t scalar) const { return glyphFor(scalar) != 0; }
    double advance(std::uint32_t glyph) const;
    GlyphBounds bounds(std::uint32_t glyph) const;
    // Scaled by 64 points, for shaping; HarfBuzz positions come in 1/64 points.
    hb_font_t* hbFont() const { return hbFont_; }

    // The glyph at pixelSize device pixels per em (point size x scale x fit).
    // smoothing: light hinting with grayscale anti-aliasing; off, hinting
    // for monochrome and a one-bit coverage mask (colour glyphs keep their
    // colours either way).
    GlyphBitmap rasterize(std::uint32_t glyph, double pixelSize, bool smoothing = true) const;

  private:
    FontFace() = default;

    std::uint64_t id_ = 0;
    std::string path_;
    int index_ = 0;
    double pointSize_ = 0;
    FontMetrics metrics_;
    bool color_ = false;
    FT_FaceRec_* face_ = nullptr;
    hb_font_t* hbFont_ = nullptr;
    mutable std::mutex rasterMutex_;
    mutable double rasterSize_ = 0;
};

}  // namespace tervix::render
