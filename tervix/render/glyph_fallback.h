// Icon glyphs the host draws from a font of its own (for example a patched
// icon font): the placement policy saying how each icon fits its cells. The
// host's provider (tervix/core/frame/glyph_fallback.h) hands out policies
// of this kind and fonts made with frameFont (terminal_font.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "tervix/core/frame/frame_geometry.h"
#include "tervix/core/frame/glyph_fallback.h"
#include "tervix/render/font_face.h"

namespace tervix::render {

// Fractions of a cell.
struct TerminalGlyphPadding {
    double top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const TerminalGlyphPadding&, const TerminalGlyphPadding&) = default;
};

struct GlyphPlacementPolicy final : TerminalGlyphPlacementPolicy {
    enum class Placement : std::uint8_t { icon, cover, stretch, explicitWidth, grouped };
    Placement placement = Placement::icon;
    std::optional<int> maximumCellWidth;
    // The glyph's box as a fraction of its group's box (grouped icons).
    std::optional<FrameRect> relativeBounds;
    TerminalGlyphPadding padding;

    GlyphPlacementPolicy() = default;
    GlyphPlacementPolicy(Placement placement, std::optional<int> maximumCellWidth = std::nullopt,
                         std::optional<FrameRect> relativeBounds = std::nullopt,
                         TerminalGlyphPadding padding = {})
        : placement(placement),
          maximumCellWidth(maximumCellWidth),
          relativeBounds(relativeBounds),
          padding(padding) {}
    // Bounds compare as rectangles: one written from its other corner (a
    // negative width or height) equals its standardised form.
    friend bool operator==(const GlyphPlacementPolicy& a, const GlyphPlacementPolicy& b) {
        return a.placement == b.placement && a.maximumCellWidth == b.maximumCellWidth &&
               standardized(a.relativeBounds) == standardized(b.relativeBounds) &&
               a.padding == b.padding;
    }

  private:
    static std::optional<FrameRect> standardized(const std::optional<FrameRect>& r) {
        if (!r) return std::nullopt;
        FrameRect s = *r;
        if (s.width < 0) {
            s.x += s.width;
            s.width = -s.width;
        }
        if (s.height < 0) {
            s.y += s.height;
            s.height = -s.height;
        }
        return s;
    }
};

// A provider's policy as this library reads it; none for a policy of
// another kind (it counts as absent).
const GlyphPlacementPolicy* placementPolicyOf(const GlyphPlacementPolicyReference& policy);

// The core's base-scalar rule on a cell's text.
std::optional<char32_t> glyphFallbackBaseScalar(std::u32string_view character);

struct GlyphSlotFit;
// How a host fallback glyph fits its padded slot of columnWidth cells.
GlyphSlotFit glyphSlotFit(const FontFace& face, std::uint32_t glyph, int columnWidth,
                          FrameSize cell, const FontMetrics& normal,
                          const GlyphPlacementPolicy& policy);

}  // namespace tervix::render
