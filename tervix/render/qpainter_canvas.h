// The canvas on a QPainter over a QImage: points scaled to device pixels,
// glyphs rasterised with FreeType and cached as tinted images.
#pragma once

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <unordered_map>

#include "tervix/render/canvas.h"

namespace tervix::render {

// Rasterised glyphs, shared by the canvases of one thread of drawing.
class GlyphImageCache {
  public:
    struct Entry {
        QImage image;  // premultiplied ARGB, tinted unless colour
        double left = 0;
        double top = 0;  // device pixels from the pen, y upwards
        double pixelScale = 1;
    };
    const Entry& get(const FontFace& face, std::uint32_t glyph, double pixelSize, FrameColor color);

  private:
    struct Key {
        std::uint64_t face;
        std::uint32_t glyph;
        std::int32_t size64;
        std::uint32_t argb;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = k.face * 0x9E3779B97F4A7C15ull;
            h ^= (std::uint64_t{k.glyph} << 32 | static_cast<std::uint32_t>(k.size64)) +
                 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
            h ^= k.argb + (h << 6) + (h >> 2);
            return static_cast<std::size_t>(h);
        }
    };
    std::unordered_map<Key, Entry, KeyHash> entries_;
};

class QPainterCanvas final : public Canvas {
  public:
    // Draws on image (its device pixels) at scale device pixels per point.
    QPainterCanvas(QImage& image, double scale, GlyphImageCache& glyphs);
    ~QPainterCanvas() override;

    double scale() const override { return scale_; }
    void save() override { painter_.save(); }
    void restore() override { painter_.restore(); }
    void translate(double dx, double dy) override { painter_.translate(dx, dy); }
    void scaleBy(double sx, double sy) override { painter_.scale(sx, sy); }
    void clipRect(const FrameRect& rect) override;
    void setAntialiasing(bool on) override;
    void clearRect(const FrameRect& rect) override;
    void fillRect(const FrameRect& rect, FrameColor color) override;
    void fillPath(const Path& path, FrameColor color, FillRule rule) override;
    void strokePath(const Path& path, FrameColor color, const StrokeStyle& style) override;
    void drawGlyphs(const GlyphRun& run, FrameColor color) override;
    void drawImage(const FrameRect& target, const CanvasImage& image, const FrameRect& source) override;

  private:
    QPainter painter_;
    double scale_;
    GlyphImageCache& glyphs_;
};

}  // namespace tervix::render
