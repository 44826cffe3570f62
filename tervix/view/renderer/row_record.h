// What each row of a drawn frame shows, so that a later frame's rows that
// only moved (output scrolled the screen) can be found where they were
// drawn. A row is known by its line (the same line object at the same change
// generation, with the same bidi layout) under the same settings; rows are
// known only when nothing but the line itself decides how a row looks: no
// selection, no highlighted link, no images or kitty placements, whole
// device-pixel rows and the same fonts, colours, cell size and settings as
// when the rows were drawn. Otherwise nothing moves and the record starts
// again.
//
// The view keeps two: one for its backing image, taken when a frame is
// painted into it, and one for the window, taken when a frame is submitted.
#pragma once

#include <QRectF>
#include <QSize>
#include <memory>
#include <optional>
#include <vector>

#include "tervix/core/frame/snapshot_render_context.h"
#include "tervix/core/frame/terminal_snapshot.h"

namespace tervix {

// Rows [from, from + count) as drawn before show the lines of rows
// [at, at + count) now; `remaining` is the part of the area still to draw
// once they are moved there (one rectangle, or empty).
struct RowMove {
    int at = 0;
    int from = 0;
    int count = 0;
    QRectF remaining;
};

class RowRecord {
  public:
    // Called for `dirty` (view coordinates, y downwards) of a surface of
    // `pixels` device pixels at `scale` about to show `snapshot`: the rows
    // already drawn elsewhere that can be moved into it, if any. The whole
    // rows of `dirty` count as showing the snapshot's from then on. With
    // `allowed` false (the surface itself cannot move rows) nothing moves
    // and the record starts again.
    std::optional<RowMove> take(QSize pixels, double scale, const TerminalSnapshot& snapshot,
                                const SnapshotRenderContext& context, const QRectF& dirty,
                                bool allowed);
    // Whether `take` could find rows to move for such a frame: the rows
    // are known under the frame's settings and nothing else shows on them.
    // A frame drawn under new settings (a theme's colours) moves nothing.
    bool mayMove(QSize pixels, double scale, const TerminalSnapshot& snapshot,
                 const SnapshotRenderContext& context, const QRectF& dirty) const;
    // The surface was replaced or drawn by other means: no row is known.
    void forget();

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
        int width = 0;
        int height = 0;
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
                        QSize pixels, double scale, const QRectF& dirty);
    static RowKey keyOf(const TerminalSnapshot& snapshot, int screenRow);
    static Settings settingsOf(QSize pixels, double scale, const SnapshotRenderContext& context);

    std::optional<Settings> settings_;
    std::vector<RowKey> drawn_;
};

}  // namespace tervix
