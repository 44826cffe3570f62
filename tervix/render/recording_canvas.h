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
    FramePoint map(FramePoint p) const { return {p.x * sx + dx, p.y * sy + dy}; }
    FrameRect map(const FrameRect& r) const {
        const FramePoint a = map(FramePoint{r.x, r.y}), b = map(FramePoint{r.right(), r.bottom()});
        return FrameRect::fromEdges(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                std::max(a.y, b.y));
    }
};

struct RecordedOp {
    enum class Kind : std::uint8_t { clear, fillRect, fillPath, strokePath, glyphs, image };
    Kind kind = Kind::fillRect;
    FrameRect rect;  // clear, fillRect, image target
    Path path;
    FrameColor color;
    FillRule rule = FillRule::nonZero;
    StrokeStyle stroke;
    bool antialias = true;
    RecordedTransform transform;
    std::optional<FrameRect> clip;  // in base coordinates
    std::uint64_t faceId = 0;
    double sizeScale = 1;
    std::vector<std::uint32_t> glyphs;
    std::vector<FramePoint> positions;
    FrameRect imageSource;
    std::uint64_t imageId = 0;

    // The rectangle in device pixels (rect through the transform, times the scale).
    FrameRect deviceRect(double scale) const;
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
    void clipRect(const FrameRect& rect) override;
    void setAntialiasing(bool on) override { state_.antialias = on; }
    void clearRect(const FrameRect& rect) override;
    void fillRect(const FrameRect& rect, FrameColor color) override;
    void fillPath(const Path& path, FrameColor color, FillRule rule) override;
    void strokePath(const Path& path, FrameColor color, const StrokeStyle& style) override;
    void drawGlyphs(const GlyphRun& run, FrameColor color) override;
    void drawImage(const FrameRect& target, const CanvasImage& image, const FrameRect& source) override;

    int saveDepth() const { return static_cast<int>(stack_.size()); }

  private:
    struct State {
        RecordedTransform transform;
        std::optional<FrameRect> clip;
        bool antialias = true;
    };
    RecordedOp& record(RecordedOp::Kind kind);

    double scale_;
    State state_;
    std::vector<State> stack_;
};

}  // namespace tervix::render
