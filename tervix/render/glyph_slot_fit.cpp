/*
 * Works out the shift and scale that fit a glyph into the cells it occupies. cellGlyphFit chooses
 * one rule for a glyph; the rule measures the advance and ink bounds and returns the default fit,
 * no shift at scale 1, for sizes it cannot use.
 */
#include "tervix/render/glyph_slot_fit.h"

#include <algorithm>
#include <cmath>

#include "tervix/render/glyph_fallback.h"

namespace tervix::render {

double baselineOffset(const FontMetrics& m, double cellHeight) {
    // The cell height left over is split in whole points, the odd one going above: ascent 12,
    // descent 3.2 and no leading in a cell of 19 leave a slack of 3, so the offset is 4 + 1 = 5.
    const double slack = std::max(0.0, cellHeight - std::ceil(m.ascent + m.descent + m.leading));
    return std::ceil(m.descent + m.leading) + std::floor(slack * 0.5);
}

GlyphSlotFit glyphSlotFit(const FontFace& face, std::uint32_t glyph, int columnWidth,
                          FrameSize cell, const FontMetrics& normal) {
    if (!(cell.width > 0) || !(cell.height > 0) || columnWidth <= 1) return {};
    const double advance = face.advance(glyph);
    const GlyphBounds b = face.bounds(glyph);
    if (!(advance > 0)) return {};
    const double slot = cell.width * columnWidth;
    const bool shrink = (slot < b.width || b.height > cell.height) && b.width > 0 && b.height > 0;
    if (!shrink) return {(slot - advance) * 0.5, 0, 1, 1};
    // The tighter side wins: ink 25 by 22 in two cells of 10 by 20 gives min(20/22, 20/25, 1) =
    // 0.8.
    double s = std::min({cell.height / b.height, slot / b.width, 1.0});
    if (s < 0.1) s = 0.1;
    GlyphSlotFit fit{(slot - advance * s) * 0.5, 0, s, s};
    // Shrinking about the baseline would leave the ink off centre, so dy brings the middle of the
    // scaled ink to half the cell height, measured from the baseline.
    if (s != 1)
        fit.dy = cell.height * 0.5 - baselineOffset(normal, cell.height) -
                 s * (b.minY + b.height * 0.5);
    return fit;
}

GlyphSlotFit fallbackFaceSlotFit(const FontFace& face, std::uint32_t glyph, FrameSize cell) {
    if (!(cell.width > 0)) return {};
    const double advance = face.advance(glyph);
    if (!(advance > 0)) return {};
    const GlyphBounds b = face.bounds(glyph);
    if (!(b.width > cell.width)) return {(cell.width - advance) * 0.5, 0, 1, 1};
    const double s = std::max(cell.width / b.width, 0.1);
    // Here the ink is centred, not the advance: minX * s takes out the scaled left bearing.
    return {(cell.width - b.width * s) * 0.5 - b.minX * s, 0, s, s};
}

GlyphSlotFit cellGlyphFit(const FontFace& face, std::uint32_t glyph, int columnWidth,
                          FrameSize cell, const FontMetrics& normal,
                          const GlyphPlacementPolicy* policy, bool styleFace) {
    if (policy) return glyphSlotFit(face, glyph, columnWidth, cell, normal, *policy);
    if (columnWidth >= 2) return glyphSlotFit(face, glyph, columnWidth, cell, normal);
    if (!styleFace) return fallbackFaceSlotFit(face, glyph, cell);
    return {};
}

}  // namespace tervix::render
