// What each row of a view's backing image shows, so that rows that only
// moved are moved instead of drawn again. When output scrolls the screen,
// every row changes place and the frame asks for all of them; most of them
// are already in the image, a few rows higher. Before a frame is drawn, the
// rows at the top of the area that show the same line (the same line object
// at the same change generation, with the same bidi layout) as rows already
// drawn elsewhere are copied there in one move of the image's memory, and
// only the rest is drawn.
//
// Rows are moved only when nothing but the line itself decides how a row
// looks: no selection, no highlighted link, no images or kitty placements,
// whole device-pixel rows and the same fonts, colours, cell size and
// settings as when the rows were drawn; otherwise everything is drawn and
// the record starts again.
#pragma once

#include <QImage>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tervix/core/frame/snapshot_render_context.h"
#include "tervix/core/frame/terminal_snapshot.h"

namespace tervix {

class BackingRows {
  public:
    // Called before `dirty` (view coordinates, y downwards) of `image`
    // (device pixels at `scale`) is drawn from `snapshot`: moves the rows
    // that are already drawn elsewhere and returns the part of `dirty` that
    // is still to be drawn (empty when nothing is). The rows of `dirty`
    // count as showing the snapshot's from then on.
    QRectF prepare(QImage& image, double scale, const TerminalSnapshot& snapshot,
                   const SnapshotRenderContext& context, const QRectF& dirty);
    // The image was replaced or cleared: no row of it is known.
    void forget();

    // Rows moved instead of drawn, since the start; for tests.
    std::uint64_t rowsMoved() const { return rowsMoved_; }

  private:
    struct RowKey {
        BufferLine::RenderIdentity line;
        std::uint64_t generation = 0;
        BidiRowLayoutReference bidi;
        int bidiRevision = 0;
        bool operator==(const RowKey& other) const;
    };
    // Everything besides its line that a row's pixels depend on.
    struct Settings {
        FrameFontSet fonts;
        SnapshotNativeColorsReference colors;
        std::shared_ptr<const TerminalGlyphFallbackProvider> fallback;
        FrameSize cell;
        double viewWidth = 0;
        double scale = 0;
        int imageWidth = 0;
        int imageHeight = 0;
        int cols = 0;
        bool fontSmoothing = false;
        bool antiAliasCustomBlockGlyphs = false;
        bool customBlockGlyphs = false;
        bool useBrightColors = false;
        bool cursorHasFocus = false;
        bool textBlinkVisible = false;
        bool commandActive = false;
        LinkHighlightMode linkHighlightMode = LinkHighlightMode::hover;
        BidiHostPolicy bidiHostPolicy = BidiHostPolicy::respectTerminal;
        bool operator==(const Settings&) const = default;
    };

    static bool movable(const TerminalSnapshot& snapshot, const SnapshotRenderContext& context,
                        const QImage& image, double scale, const QRectF& dirty);
    static RowKey keyOf(const TerminalSnapshot& snapshot, int screenRow);

    std::optional<Settings> settings_;
    std::vector<RowKey> drawn_;
    std::uint64_t rowsMoved_ = 0;
};

}  // namespace tervix
