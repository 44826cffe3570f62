// The 2-D drawing surface the terminal is drawn on, shaped by what frame
// drawing needs: fills, strokes, paths, clips, glyph runs and images.
// Coordinates are points, y downwards; the implementation maps them to
// device pixels by its scale.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tervix/core/frame/frame_geometry.h"
#include "tervix/core/frame/frame_color.h"
#include "tervix/render/path.h"

namespace tervix::render {

class FontFace;

inline constexpr FrameColor clearColor{0, 0, 0, 0};
inline FrameColor withAlpha(FrameColor color, double alpha) {
    color.alpha = alpha;
    return color;
}
// 0xAARRGGBB, channels clamped and rounded; a compact key for caches.
std::uint32_t argb32(const FrameColor& color);

enum class FillRule : std::uint8_t { nonZero, evenOdd };
enum class LineCap : std::uint8_t { butt, round, square };

struct StrokeStyle {
    double width = 1;
    LineCap cap = LineCap::butt;
    std::vector<double> dashes;  // empty: solid
    double dashPhase = 0;
    friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

// Glyphs of one face placed at baseline points. sizeScale draws them at
// that multiple of the face's size (a glyph fitted into its cells).
struct GlyphRun {
    const FontFace* face = nullptr;
    double sizeScale = 1;
    std::span<const std::uint32_t> glyphs;
    std::span<const FramePoint> positions;
};

// Straight RGBA, 4 bytes a pixel, rows of width x 4 bytes. The id is
// monotonic per image made, so caches never mistake a new image for a freed one.
struct CanvasImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint64_t id = 0;

    static std::shared_ptr<CanvasImage> make(int width, int height, std::vector<std::uint8_t> rgba);
};

class Canvas {
  public:
    virtual ~Canvas() = default;

    // Device pixels per point.
    virtual double scale() const = 0;

    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void scaleBy(double sx, double sy) = 0;
    virtual void clipRect(const FrameRect& rect) = 0;
    virtual void setAntialiasing(bool on) = 0;

    // Replaces the pixels with transparency.
    virtual void clearRect(const FrameRect& rect) = 0;
    virtual void fillRect(const FrameRect& rect, FrameColor color) = 0;
    virtual void fillPath(const Path& path, FrameColor color, FillRule rule) = 0;
    virtual void strokePath(const Path& path, FrameColor color, const StrokeStyle& style) = 0;
    virtual void drawGlyphs(const GlyphRun& run, FrameColor color) = 0;
    // The source rectangle (image pixels) is clipped to the image first; the
    // target shrinks in proportion.
    virtual void drawImage(const FrameRect& target, const CanvasImage& image, const FrameRect& source) = 0;
};

// The part of source inside the image, and target shrunk to match; empty
// when nothing of the image is inside.
struct ClippedImageRects {
    FrameRect target;
    FrameRect source;
};
ClippedImageRects clipImageSource(const FrameRect& target, const CanvasImage& image, const FrameRect& source);

}  // namespace tervix::render
