// What one frame is drawn with: fonts and cell size, the resolved colours,
// selection and link highlighting, and the glyph switches. An immutable
// per-frame value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tervix/render/font_set.h"
#include "tervix/render/glyph_fallback.h"
#include "tervix/render/geometry.h"

namespace tervix {
class Terminal;
struct Color;
}  // namespace tervix

namespace tervix::render {

Rgba toRgba(const tervix::Color& color);

// The selection of a frame, as (column, absolute row) ends.
struct SnapshotSelectionResolver {
    bool selectionActive = false;
    int startCol = 0;
    long long startRow = 0;
    int endCol = 0;
    long long endRow = 0;
    int cols = 0;

    struct Columns {
        int lower = 0;
        int upper = 0;  // exclusive
        friend bool operator==(const Columns&, const Columns&) = default;
    };
    std::optional<Columns> columns(long long row) const;
};

enum class LinkHighlightMode : std::uint8_t { hover, hoverWithModifier, always, alwaysWithModifier };

struct LinkHighlight {
    long long row = 0;
    int startCol = 0;
    int endCol = 0;
};

struct SnapshotRenderContext {
    std::shared_ptr<FontSet> fonts;
    CellDimension cell;
    Rgba effectiveForegroundColor;
    Rgba effectiveBackgroundColor;
    Rgba selectedTextBackgroundColor;
    Rgba selectedTextForegroundColor;
    std::vector<Rgba> ansiColors;
    SnapshotSelectionResolver selection;
    bool textBlinkVisible = true;
    std::optional<std::vector<LinkHighlight>> linkHighlightRange;
    LinkHighlightMode linkHighlightMode = LinkHighlightMode::hover;
    bool commandActive = false;
    bool customBlockGlyphs = true;
    bool antiAliasCustomBlockGlyphs = false;
    bool useBrightColors = true;
    bool reverseColorsActive = false;
    std::shared_ptr<TerminalGlyphFallbackProvider> glyphFallbackProvider;
    int cols = 0;
    // Equal identities: the attribute caches built for one context serve
    // the other (fonts, colours, palette and glyph switches are the same).
    std::uint64_t identity = 0;

    void computeIdentity();
};

// A context from a terminal's colours and palette (caller holds its lock).
SnapshotRenderContext makeRenderContext(const Terminal& terminal, std::shared_ptr<FontSet> fonts);

}  // namespace tervix::render
