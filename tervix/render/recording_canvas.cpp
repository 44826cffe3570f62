/*
 * Turns canvas calls into a list of operations that can be inspected afterwards. Transform, clip
 * and antialiasing live in one current state, which save and restore push and pop. Drawing calls
 * go through record, which appends an operation stamped with that state, and then fill in their
 * own fields. Later state changes therefore leave earlier operations as they were.
 */
#include "tervix/render/recording_canvas.h"

#include "tervix/render/font_face.h"

namespace tervix::render {

FrameRect RecordedOp::deviceRect(double scale) const {
    // The scale comes last, so it multiplies the recorded translation too: x 1 with dx 2 and scale
    // 2 gives 6.
    const FrameRect r = transform.map(rect);
    return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

void RecordingCanvas::save() { stack_.push_back(state_); }

void RecordingCanvas::restore() {
    // A restore without a matching save leaves the state alone.
    if (stack_.empty()) return;
    state_ = stack_.back();
    stack_.pop_back();
}

void RecordingCanvas::translate(double dx, double dy) {
    // The offset is in current units: after scaleBy(2, 2), translate(3, 0) adds 6 to dx.
    state_.transform.dx += dx * state_.transform.sx;
    state_.transform.dy += dy * state_.transform.sy;
}

void RecordingCanvas::scaleBy(double sx, double sy) {
    state_.transform.sx *= sx;
    state_.transform.sy *= sy;
}

void RecordingCanvas::clipRect(const FrameRect& rect) {
    const FrameRect mapped = state_.transform.map(rect);
    // Stored already mapped, so later transforms do not move the clip.
    state_.clip = state_.clip ? state_.clip->intersected(mapped) : mapped;
}

RecordedOp& RecordingCanvas::record(RecordedOp::Kind kind) {
    // The reference points into ops, so callers must finish with it before recording again.
    RecordedOp& op = ops.emplace_back();
    op.kind = kind;
    op.antialias = state_.antialias;
    op.transform = state_.transform;
    op.clip = state_.clip;
    return op;
}

void RecordingCanvas::clearRect(const FrameRect& rect) { record(RecordedOp::Kind::clear).rect = rect; }

void RecordingCanvas::fillRect(const FrameRect& rect, FrameColor color) {
    RecordedOp& op = record(RecordedOp::Kind::fillRect);
    op.rect = rect;
    op.color = color;
}

void RecordingCanvas::fillPath(const Path& path, FrameColor color, FillRule rule) {
    RecordedOp& op = record(RecordedOp::Kind::fillPath);
    op.path = path;
    op.color = color;
    op.rule = rule;
}

void RecordingCanvas::strokePath(const Path& path, FrameColor color, const StrokeStyle& style) {
    RecordedOp& op = record(RecordedOp::Kind::strokePath);
    op.path = path;
    op.color = color;
    op.stroke = style;
}

void RecordingCanvas::drawGlyphs(const GlyphRun& run, FrameColor color) {
    RecordedOp& op = record(RecordedOp::Kind::glyphs);
    op.color = color;
    op.faceId = run.face ? run.face->id() : 0;
    op.sizeScale = run.sizeScale;
    op.glyphs.assign(run.glyphs.begin(), run.glyphs.end());
    op.positions.assign(run.positions.begin(), run.positions.end());
}

void RecordingCanvas::drawImage(const FrameRect& target, const CanvasImage& image,
                                const FrameRect& source) {
    const ClippedImageRects clipped = clipImageSource(target, image, source);
    // An image with nothing left to show leaves no operation at all.
    if (clipped.source.isEmpty()) return;
    RecordedOp& op = record(RecordedOp::Kind::image);
    op.rect = clipped.target;
    op.imageSource = clipped.source;
    op.imageId = image.id;
}

}  // namespace tervix::render
