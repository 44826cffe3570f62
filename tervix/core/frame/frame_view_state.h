// What one frame needs of its view, captured on the main thread at the
// start of a frame tick (frame_view_capture.h) and then read on any thread:
// the refresh, the render thread and the painters never read the view.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tervix/core/storage/bidi_presentation_state.h"
#include "tervix/core/frame/frame_color.h"
#include "tervix/core/frame/frame_font.h"
#include "tervix/core/frame/frame_geometry.h"
#include "tervix/core/frame/glyph_fallback.h"
#include "tervix/core/search/link_detection.h"

namespace tervix {

enum class LinkHighlightMode : std::uint8_t { hover, hoverWithModifier, always, alwaysWithModifier };

// Where the GPU renderer keeps the records of the rows it draws: in buffers
// of their own kept with each cached row (only changed rows are uploaded),
// or merged into frame-wide arrays uploaded every frame.
enum class GpuBufferingMode : std::uint8_t { perRowPersistent, perFrameAggregated };

struct FrameViewState {
    std::optional<std::vector<LinkMatch::RowRange>> linkHighlightRange;
    LinkHighlightMode linkHighlightMode = LinkHighlightMode::hover;
    bool commandActive = false;
    bool textBlinkVisible = true;
    bool notifyUpdateChanges = false;
    FrameFontSet fonts;
    FrameSize cellDimension;
    FrameRect viewBounds;
    double viewFrameHeight = 0;
    double renderingScale = 1;
    int cellPixelWidth = 1;
    int cellPixelHeight = 1;
    double imageScale = 1;
    GpuBufferingMode gpuBufferingMode = GpuBufferingMode::perRowPersistent;
    bool fontSmoothing = true;
    bool antiAliasCustomBlockGlyphs = true;
    bool cursorHasFocus = true;
    FrameAppearance appearance;
    bool customBlockGlyphs = true;
    bool useBrightColors = true;
    BidiHostPolicy bidiHostPolicy = BidiHostPolicy::respectTerminal;
    std::shared_ptr<const TerminalGlyphFallbackProvider> glyphFallbackProvider;
};

}  // namespace tervix
