// A vector outline for the canvas: sub-paths of lines and cubic curves, and
// whole ellipses (the rings of rounded box corners).
#pragma once

#include <vector>

#include "tervix/core/frame/frame_geometry.h"
#include "tervix/core/frame/frame_color.h"

namespace tervix::render {

class Path {
  public:
    enum class Op : unsigned char { moveTo, lineTo, cubicTo, close, ellipse };
    struct Element {
        Op op;
        FramePoint points[3];  // cubicTo: control 1, control 2, end; ellipse: top left, size
    };

    void moveTo(FramePoint p) { elements_.push_back({Op::moveTo, {p, {}, {}}}); }
    void lineTo(FramePoint p) { elements_.push_back({Op::lineTo, {p, {}, {}}}); }
    void cubicTo(FramePoint c1, FramePoint c2, FramePoint end) {
        elements_.push_back({Op::cubicTo, {c1, c2, end}});
    }
    void close() { elements_.push_back({Op::close, {}}); }
    void addEllipse(const FrameRect& r) {
        elements_.push_back({Op::ellipse, {{r.x, r.y}, {r.width, r.height}, {}}});
    }

    // Empty, keeping the storage for the next outline.
    void clear() { elements_.clear(); }
    const std::vector<Element>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }
    friend bool operator==(const Path&, const Path&) = default;

  private:
    std::vector<Element> elements_;
};

inline bool operator==(const Path::Element& a, const Path::Element& b) {
    return a.op == b.op && a.points[0] == b.points[0] && a.points[1] == b.points[1] &&
           a.points[2] == b.points[2];
}

}  // namespace tervix::render
