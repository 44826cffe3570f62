// Draws the rows of a frame onto a canvas, each row in a fixed order:
// backgrounds, box-drawing, block and Powerline shapes, glyphs with their
// decorations; then the caret. Only rows that meet the dirty rectangle are
// built and drawn; default backgrounds stay transparent.
#pragma once

#include <optional>
#include <vector>

#include "tervix/core/storage/buffer_line.h"
#include "tervix/render/bidi_row_layout.h"
#include "tervix/render/canvas.h"
#include "tervix/render/caret_drawing.h"
#include "tervix/render/render_context.h"
#include "tervix/render/row_text_builder.h"
#include "tervix/render/text_shaper.h"

namespace tervix::render {

// One visible row: a line read under the terminal lock (or a snapshot's
// copy of it) and its visual order, none for logical order.
struct FrameRow {
    const BufferLine* line = nullptr;
    const BidiRowLayout* bidi = nullptr;
};

struct FrameCaret {
    int column = 0;  // visual column
    int row = 0;     // screen row
    int width = 1;   // cells
    bool hasFocus = true;
    CaretRenderData data;
};

struct FrameRows {
    std::vector<FrameRow> rows;  // rows[i] holds absolute row firstRow + i
    long long firstRow = 0;
    long long yDisp = 0;  // absolute row at the top of the view
    std::optional<FrameCaret> caret;
};

class FrameRenderer {
  public:
    // bounds: the view in points; dirty: the part to redraw.
    void draw(Canvas& canvas, const FrameRows& frame, const SnapshotRenderContext& context,
              const RectF& bounds, const RectF& dirty);

    SnapshotTextBuilder& textBuilder() { return builder_; }
    TextShaper& shaper() { return shaper_; }

  private:
    void drawRow(Canvas& canvas, const FrameRow& row, long long absoluteRow, int screenRow,
                 const SnapshotRenderContext& context, const RectF& dirty, double baselineOffset);

    SnapshotTextBuilder builder_;
    TextShaper shaper_;
    std::vector<ShapedRun> runs_;
    std::vector<PointF> positions_;
    std::vector<PointF> cellPositions_;
};

}  // namespace tervix::render
