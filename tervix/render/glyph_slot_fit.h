// How a glyph wider than one cell, or taller than the cell, is scaled and
// centred in its slot; the text and the block caret use the same rules.
#pragma once

#include "tervix/render/font_set.h"

namespace tervix::render {

// dx, dy in points (dy upwards, added to the baseline), scales for x and y.
struct GlyphSlotFit {
    double dx = 0;
    double dy = 0;
    double scaleX = 1;
    double scaleY = 1;
    bool isIdentityScale() const { return scaleX == 1 && scaleY == 1; }
    friend bool operator==(const GlyphSlotFit&, const GlyphSlotFit&) = default;
};

// Extra cell height (line spacing) divided half below and half above.
double baselineOffset(const FontMetrics& normal, double cellHeight);

// A wide glyph centred in columnWidth cells, shrunk uniformly (never below
// 0.1) when it is wider than its slot or taller than the cell.
GlyphSlotFit glyphSlotFit(const FontFace& face, std::uint32_t glyph, int columnWidth,
                          FrameSize cell, const FontMetrics& normal);

}  // namespace tervix::render
