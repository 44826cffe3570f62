// Icon glyphs the host draws from a font of its own (for example a patched
// icon font), with a placement policy saying how each icon fits its cells.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "tervix/render/font_face.h"
#include "tervix/render/font_set.h"
#include "tervix/render/geometry.h"

namespace tervix::render {

// Fractions of a cell.
struct TerminalGlyphPadding {
    double top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const TerminalGlyphPadding&, const TerminalGlyphPadding&) = default;
};

struct TerminalGlyphPlacementPolicy {
    enum class Placement : std::uint8_t { icon, cover, stretch, explicitWidth, grouped };
    Placement placement = Placement::icon;
    std::optional<int> maximumCellWidth;
    // The glyph's box as a fraction of its group's box (grouped icons).
    std::optional<RectF> relativeBounds;
    TerminalGlyphPadding padding;
    friend bool operator==(const TerminalGlyphPlacementPolicy&,
                           const TerminalGlyphPlacementPolicy&) = default;
};

class TerminalGlyphFallbackProvider {
  public:
    virtual ~TerminalGlyphFallbackProvider() = default;
    // None: the scalar is not the host's. Called from the drawing thread.
    virtual std::optional<TerminalGlyphPlacementPolicy> placementPolicy(char32_t scalar) = 0;
    virtual std::shared_ptr<FontFace> fallbackFont(double pointSize) = 0;
    // Changes whenever the provider's answers may change.
    virtual std::uint64_t generation() const = 0;
};

// The character's only scalar, or its first when a variation selector is
// its second and last; none otherwise.
std::optional<char32_t> glyphFallbackBaseScalar(std::u32string_view character);

struct GlyphSlotFit;
// How a host fallback glyph fits its padded slot of columnWidth cells.
GlyphSlotFit glyphSlotFit(const FontFace& face, std::uint32_t glyph, int columnWidth,
                          CellDimension cell, const FontMetrics& normal,
                          const TerminalGlyphPlacementPolicy& policy);

}  // namespace tervix::render
