// What the GPU frames are held against: a terminal's snapshot as a view
// takes it, and the painter's drawing of that snapshot with the caret as
// the view's caret layer draws it, over the background the GPU clears to.
#pragma once

#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>

#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/render/caret_drawing.h"
#include "tervix/render/font_set.h"
#include "tervix/render/frame_drawing.h"
#include "tervix/render/headless_view_state.h"
#include "tervix/render/qpainter_canvas.h"
#include "tervix/render/terminal_bidi.h"
#include "tervix/render/text_shaper.h"

namespace tervix::gpu::testing {

// What a test may vary about the view. The defaults are a focused view at one pixel per point that
// keeps its buffers per row.
struct SnapshotOptions {
    double scale = 1;
    bool hasFocus = true;
    GpuBufferingMode bufferingMode = GpuBufferingMode::perRowPersistent;
};

inline std::shared_ptr<TerminalSnapshot> takeSnapshot(Terminal& terminal,
                                                      const std::shared_ptr<render::FontSet>& fonts,
                                                      const SnapshotOptions& options = {}) {
    auto snapshot = std::make_shared<TerminalSnapshot>(render::UnicodeTerminalBidi::shared());
    // View state and snapshot are taken under one lock, so no output can change the terminal
    // between the two.
    terminal.terminalLock().withLock([&] {
        FrameViewState view =
            render::headlessViewState(terminal, fonts, options.scale, options.hasFocus);
        // Set before refresh, which receives the view; a later change to this local would not
        // reach the snapshot.
        view.gpuBufferingMode = options.bufferingMode;
        snapshot->refresh(terminal, view, SnapshotSelectionState(), false);
    });
    return snapshot;
}

// Premultiplied RGBA, top row first, the size of the GPU's frame.
inline QImage paintedFrame(const TerminalSnapshot& snapshot) {
    // The snapshot must have been refreshed, as takeSnapshot does, because its render context is
    // dereferenced without a check.
    const SnapshotRenderContext& context = *snapshot.renderContext;
    const double scale = context.renderingScale;
    const FrameRect bounds = context.viewBounds;
    // Rounding up gives a partly covered last pixel a place: 100.5 points at scale 1 make 101
    // pixels.
    const int width = static_cast<int>(std::ceil(bounds.width * scale));
    const int height = static_cast<int>(std::ceil(bounds.height * scale));
    QImage painted(width, height, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is blended onto it.
    painted.fill(Qt::transparent);
    {
        // The block ends the canvas before painted is read below. The glyph cache is declared
        // ahead of the canvas that is given it, so it is destroyed after it.
        render::GlyphImageCache glyphs;
        render::QPainterCanvas canvas(painted, scale, glyphs);
        render::FrameDrawing drawing;
        drawing.drawTerminalContents(canvas, snapshot, context, bounds, bounds);
        render::TextShaper shaper;
        // Drawn after the contents, so that the caret lies over the text.
        render::drawSnapshotCaret(canvas, snapshot, context.cellDimension, context.cursorHasFocus,
                                  shaper);
    }
    // The background goes under the finished painting by source-over: a pixel nobody painted shows
    // the plain background, and a translucent one is mixed with it.
    const FrameColor bg = context.nativeColors->effectiveBackgroundColor;
    QImage under(width, height, QImage::Format_RGBA8888_Premultiplied);
    under.fill(QColor::fromRgbF(static_cast<float>(bg.red), static_cast<float>(bg.green),
                                static_cast<float>(bg.blue), static_cast<float>(bg.alpha)));
    QPainter p(&under);
    p.drawImage(0, 0, painted);
    // Ends the painter while the image is still here; the return value is formed before p would be
    // destroyed.
    p.end();
    return under;
}

}  // namespace tervix::gpu::testing
