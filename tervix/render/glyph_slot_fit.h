// How a glyph wider than one cell, or taller than the cell, is scaled and
// centred in its slot; the text and the block caret use the same rules.
#pragma once

#include "tervix/render/font_set.h"

namespace tervix::render {

struct GlyphPlacementPolicy;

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

// A glyph of a face found for a character the terminal font lacks (often a
// proportional one) in a single cell: centred in the cell, and shrunk about
// its baseline when its ink is wider than the cell, so narrow letters leave
// no gap on one side and wide ones never reach into their neighbours.
GlyphSlotFit fallbackFaceSlotFit(const FontFace& face, std::uint32_t glyph, FrameSize cell);

// The fit of the glyph that starts a cell, which the rest of the cell's
// glyphs (marks, cluster parts) follow: the policy rule for a host fallback
// glyph, the wide rule in two columns, fallbackFaceSlotFit for a glyph of
// another face than the cell's style face, else none.
GlyphSlotFit cellGlyphFit(const FontFace& face, std::uint32_t glyph, int columnWidth,
                          FrameSize cell, const FontMetrics& normal,
                          const GlyphPlacementPolicy* policy, bool styleFace);

}  // namespace tervix::render
