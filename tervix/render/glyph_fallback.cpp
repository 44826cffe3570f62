/*
 * Reads the host's placement policy for an icon and works out the scale and shift that fit the
 * glyph into its cells. glyphSlotFit takes the padded slot, picks a scale by placement kind, then
 * centres the scaled box. The shift is relative to the cell's left edge and the shared baseline,
 * with dy counted upwards.
 */
#include "tervix/render/glyph_fallback.h"

#include <algorithm>

#include "tervix/render/glyph_slot_fit.h"

namespace tervix::render {

const GlyphPlacementPolicy* placementPolicyOf(const GlyphPlacementPolicyReference& policy) {
    return dynamic_cast<const GlyphPlacementPolicy*>(policy.get());
}

// More than two scalars are refused before the copy, which keeps the fixed array in bounds.
std::optional<char32_t> glyphFallbackBaseScalar(std::u32string_view character) {
    if (character.empty() || character.size() > 2) return std::nullopt;
    std::uint32_t scalars[2] = {};
    for (std::size_t i = 0; i < character.size(); ++i) scalars[i] = character[i];
    const auto base = tervix::glyphFallbackBaseScalar(std::span(scalars, character.size()));
    if (!base) return std::nullopt;
    return *base;
}

GlyphSlotFit glyphSlotFit(const FontFace& face, std::uint32_t glyph, int columnWidth,
                          FrameSize cell, const FontMetrics& normal,
                          const GlyphPlacementPolicy& policy) {
    GlyphBounds b = face.bounds(glyph);
    if (!(cell.width > 0) || !(cell.height > 0) || !(b.width > 0) || !(b.height > 0)) return {};
    const int span = policy.maximumCellWidth ? std::min(columnWidth, *policy.maximumCellWidth)
                                             : columnWidth;
    const int slotCells = span >= 2 ? span : 1;
    const TerminalGlyphPadding& p = policy.padding;
    const double availableWidth =
        std::max(cell.width * slotCells - cell.width * p.left - cell.width * p.right, 1.0);
    const double availableHeight =
        std::max(cell.height - cell.height * p.top - cell.height * p.bottom, 1.0);
    using Placement = GlyphPlacementPolicy::Placement;
    GlyphSlotFit fit;
    Placement placement = policy.placement;
    if (placement == Placement::grouped && policy.relativeBounds &&
        policy.relativeBounds->width > 0 && policy.relativeBounds->height > 0) {
        // The group's box stands in for the glyph's own.
        const FrameRect& rel = *policy.relativeBounds;
        const double width = b.width / rel.width, height = b.height / rel.height;
        // Rebuilds the group's box from the glyph's: a glyph at minX 2, 4 wide, with relative x
        // 0.25 and width 0.5, gives a group 8 wide from 0. Icons of one group thus share a scale
        // and alignment.
        b = {b.minX - width * rel.x, b.minY - height * rel.y, width, height};
    }
    switch (placement) {
        case Placement::cover: {
            const double s = std::max(std::min(availableHeight / b.height, availableWidth / b.width), 0.1);
            fit.scaleX = fit.scaleY = s;
            break;
        }
        case Placement::stretch:
            fit.scaleX = availableWidth / b.width;
            fit.scaleY = availableHeight / b.height;
            break;
        default: {
            const double ascent = normal.ascent;
            const double fitHeight =
                ascent > 0 && ascent < availableHeight && span < 2 ? ascent : availableHeight;
            // This branch shrinks but doesn't enlarge. In a one-cell slot the ascent caps the
            // height: ascent 15 and a glyph 30 high give 0.5 if the width allows.
            const double s =
                std::max(std::min({fitHeight / b.height, availableWidth / b.width, 1.0}), 0.1);
            fit.scaleX = fit.scaleY = s;
        }
    }
    // Subtracting the scaled minX cancels the glyph's own side bearing, so its ink is centred and
    // not its origin.
    fit.dx = cell.width * p.left + (availableWidth - fit.scaleX * b.width) * 0.5 - fit.scaleX * b.minX;
    fit.dy = cell.height * p.bottom + availableHeight * 0.5 - baselineOffset(normal, cell.height) -
             fit.scaleY * (b.minY + b.height * 0.5);
    return fit;
}

}  // namespace tervix::render
