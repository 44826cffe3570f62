// A canvas that remembers what was drawn, for tests: every drawing call with
// the transform, clip and antialiasing in force at the time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tervix/render/canvas.h"

namespace tervix::render {

struct RecordedTransform {
    double dx = 0, dy = 0, sx = 1, sy = 1;  // point p maps to (p.x * sx + dx, p.y * sy + dy)
    PointF map(PointF p) const { return {p.x * sx + dx, p.y * sy + dy}; }
    RectF map(const RectF& r) const {
        const PointF a = map(PointF{r.x, r.y}), b = map(PointF{r.right(), r.bottom()});
        return RectF::fromEdges(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                std::max(a.y, b.y));
    }
};

struct RecordedOp {
    enum class Kind : std::uint8_t { clear, fillRect, fillPath, strokePath, glyphs, image };
    Kind kind = Kind::fillRect;
    RectF rect;  // clear, fillRect, image target
    Path path;
    Rgba color;
    FillRule rule = FillRule::nonZero;
    StrokeStyle stroke;
    bool antialias = true;
    RecordedTransform transform;
    std::optional<RectF> clip;  // in base coordinates
    std::uint64_t faceId = 0;
    double sizeScale = 1;
    std::vector<std::uint32_t> glyphs;
    std::vector<PointF> positions;
    RectF imageSource;
    std::uint64_t imageId = 0;

    // The rectangle in device pixels (rect through the transform, times the scale).
    RectF deviceRect(double scale) const;
};

class RecordingCanvas final : public Canvas {
  public:
    explicit RecordingCanvas(double scale = 1) : scale_(scale) {}

    std::vector<RecordedOp> ops;

    double scale() const override { return scale_; }
    void save() override;
    void restore() override;
    void translate(double dx, double dy) override;
    void scaleBy(double sx, double sy) override;
    void clipRect(const RectF& rect) override;
    void setAntialiasing(bool on) override { state_.antialias = on; }
    void clearRect(const RectF& rect) override;
    void fillRect(const RectF& rect, Rgba color) override;
    void fillPath(const Path& path, Rgba color, FillRule rule) override;
    void strokePath(const Path& path, Rgba color, const StrokeStyle& style) override;
    void drawGlyphs(const GlyphRun& run, Rgba color) override;
    void drawImage(const RectF& target, const CanvasImage& image, const RectF& source) override;

    int saveDepth() const { return static_cast<int>(stack_.size()); }

  private:
    struct State {
        RecordedTransform transform;
        std::optional<RectF> clip;
        bool antialias = true;
    };
    RecordedOp& record(RecordedOp::Kind kind);

    double scale_;
    State state_;
    std::vector<State> stack_;
};

}  // namespace tervix::render
