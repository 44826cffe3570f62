// The caret as GPU vertices, drawn last over the rows: a block, an
// underline bar or a vertical bar while the view has focus, a hollow box
// while it has not, and under a focused block the cell's character again
// in the caret's text colour (a solid Powerline shape pixel-exact, as the
// rows draw it). Six vertices per quad; drawable pixels, y upwards.
#pragma once

#include <vector>

#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/gpu/glyph_entries.h"
#include "tervix/gpu/gpu_records.h"
#include "tervix/render/text_shaper.h"

namespace tervix::gpu {

struct CaretDrawData {
    std::vector<ColorVertex> colorVertices;
    std::vector<GlyphVertex> glyphVerticesGray;
    std::vector<GlyphVertex> glyphVerticesColor;
    // The atlas pages of the glyph vertices, in their order.
    std::vector<AtlasPageRun> glyphGrayPages;
    std::vector<AtlasPageRun> glyphColorPages;

    bool empty() const {
        return colorVertices.empty() && glyphVerticesGray.empty() && glyphVerticesColor.empty();
    }
};

class CaretDrawDataBuilder {
  public:
    explicit CaretDrawDataBuilder(GlyphEntries& glyphs) : glyphs_(glyphs) {}

    // Nothing for a missing or hidden caret, one outside firstRow...lastRow
    // (absolute) or the columns, or a blinking caret of a focused view in
    // its hidden phase (blinkOn false).
    CaretDrawData build(const TerminalSnapshot& snapshot, const SnapshotRenderContext& context,
                        double scale, int firstRow, int lastRow, bool blinkOn);

  private:
    void appendCharacter(const SnapshotCursor& cursor, const SnapshotRenderContext& context,
                         double scale, double x0, double bottom, double x1, double top,
                         double lineFactor, CaretDrawData& out);

    GlyphEntries& glyphs_;
    render::TextShaper shaper_;
    render::ShapedRuns runs_;
};

}  // namespace tervix::gpu
