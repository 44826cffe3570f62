// The canvas on a QPainter over a QImage: points scaled to device pixels,
// glyphs rasterised with FreeType and cached as tinted images.
#pragma once

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <unordered_map>

#include "tervix/render/canvas.h"
#include "tervix/render/font_face.h"

namespace tervix::render {

// Rasterised glyphs, shared by the canvases of one thread of drawing. A
// glyph's coverage is kept apart from its tinted images, so text whose
// colours rarely repeat (true-colour highlighting) tints a kept coverage
// instead of asking FreeType again; colour glyphs (emoji, large bitmaps)
// have a budget of their own, so plain text never pushes them out.
//
// Each kind is kept in two generations: a full young one becomes the old
// one, and a glyph found in the old one moves back to the young. What the
// screen shows keeps being found, and a stream of glyphs never seen again
// costs no cliff where everything is rasterised anew.
class GlyphImageCache {
  public:
    struct Entry {
        QImage image;  // premultiplied ARGB, tinted unless colour
        double left = 0;
        double top = 0;  // device pixels from the pen, y upwards
        double pixelScale = 1;
    };
    // The entry stays valid until the next call.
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
    // Values by key in two generations, up to `limit` of weight in the young one.
    template <typename Value>
    class Generations {
      public:
        explicit Generations(std::size_t limit) : limit_(limit) {}
        Value* find(const Key& key);
        Value& insert(const Key& key, Value value, std::size_t weight);

      private:
        struct Kept {
            Value value;
            std::size_t weight;
        };
        std::unordered_map<Key, Kept, KeyHash> young_, old_;
        std::size_t limit_;
        std::size_t youngWeight_ = 0;
    };
    Entry tinted(const GlyphBitmap& bitmap, FrameColor color) const;

    // Counts of entries for text; bytes for colour glyphs.
    Generations<Entry> entries_{8192};
    Generations<GlyphBitmap> coverage_{16384};
    Generations<Entry> colour_{std::size_t{32} << 20};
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
