// What one frame needs of its view, captured on the main thread at the
// start of a frame tick (frame_view_capture.h) and then read on any thread:
// the refresh, the render thread and the painters never read the view.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tervix/core/buffer/bidi_presentation_state.h"
#include "tervix/core/frame/frame_color.h"
#include "tervix/core/frame/frame_font.h"
#include "tervix/core/frame/frame_geometry.h"
#include "tervix/core/frame/glyph_fallback.h"
#include "tervix/core/search/link_detection.h"

namespace tervix {

enum class LinkHighlightMode : std::uint8_t { hover, hoverWithModifier, always, alwaysWithModifier };

// How many drawables the GPU renderer keeps in flight.
enum class GpuBufferingMode : std::uint8_t { automatic, doubleBuffered, tripleBuffered };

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
    GpuBufferingMode gpuBufferingMode = GpuBufferingMode::automatic;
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
