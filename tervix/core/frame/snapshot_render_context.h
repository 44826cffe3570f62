// The per-frame drawing inputs: the captured view state, the snapshot's
// style and the frame's colours, gathered once per refresh so painters
// read one value.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "tervix/core/frame/frame_view_state.h"
#include "tervix/core/frame/snapshot_style.h"

namespace tervix {

// The appearance colours and the ANSI palette in the form painters use,
// built once per change of either (TerminalSnapshot::nativeColors).
struct SnapshotNativeColors {
    FrameColor effectiveForegroundColor;
    FrameColor effectiveBackgroundColor;
    FrameColor selectedTextBackgroundColor;
    FrameColor selectedTextForegroundColor;
    FrameColor caretColor;
    FrameColor caretTextColor;
    std::vector<FrameColor> ansiColors;
    // Of the six colours and the palette, in order.
    std::size_t hash = 0;
};

using SnapshotNativeColorsReference = std::shared_ptr<const SnapshotNativeColors>;

// Whether a cell lies in the selection (ends exclusive, rows first).
struct SnapshotSelectionResolver {
    bool active = false;
    Position start;
    Position end;
    int cols = 0;

    // col and row in buffer coordinates.
    bool contains(int col, int row) const;

    // The selected columns [lower, upper) of an absolute row; a selection
    // ending on the last column takes that column in.
    struct Columns {
        int lower = 0;
        int upper = 0;
        friend bool operator==(const Columns&, const Columns&) = default;
    };
    std::optional<Columns> columns(int row) const;
};

struct SnapshotRenderContext {
    FrameFontSet fonts;
    FrameSize cellDimension;
    FrameRect viewBounds;
    double renderingScale = 1;
    double imageScale = 1;
    GpuBufferingMode gpuBufferingMode = GpuBufferingMode::perRowPersistent;
    bool fontSmoothing = true;
    bool antiAliasCustomBlockGlyphs = true;
    bool cursorHasFocus = true;
    // The six colours and the palette.
    SnapshotNativeColorsReference nativeColors;
    SnapshotSelectionResolver selection;
    bool textBlinkVisible = true;
    std::optional<std::vector<LinkMatch::RowRange>> linkHighlightRange;
    LinkHighlightMode linkHighlightMode = LinkHighlightMode::hover;
    bool commandActive = false;
    bool customBlockGlyphs = true;
    bool useBrightColors = true;
    BidiHostPolicy bidiHostPolicy = BidiHostPolicy::respectTerminal;
    std::shared_ptr<const TerminalGlyphFallbackProvider> glyphFallbackProvider;
    int cols = 0;
    // Equal inputs give equal identities within one run; renderers key
    // their caches by it. Never stored.
    std::size_t identity = 0;

    SnapshotRenderContext() = default;
    SnapshotRenderContext(const FrameViewState& viewState, const SnapshotStyle& style,
                          SnapshotNativeColorsReference nativeColors, int cols);

    const FrameColor& caretColor() const { return nativeColors->caretColor; }
    const FrameColor& caretTextColor() const { return nativeColors->caretTextColor; }
};

}  // namespace tervix
