// What each row of a view's backing image shows, so that rows that only
// moved are moved instead of drawn again. When output scrolls the screen,
// every row changes place and the frame asks for all of them; most of them
// are already in the image, a few rows higher. Before a frame is drawn, the
// rows at the top of the area that show the same line as rows already drawn
// elsewhere (see RowRecord) are copied there in one move of the image's
// memory, and only the rest is drawn.
#pragma once

#include <QImage>
#include <QRectF>
#include <cstdint>

#include "tervix/core/frame/snapshot_render_context.h"
#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/view/renderer/row_record.h"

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
    void forget() { record_.forget(); }

    // Rows moved instead of drawn, since the start; for tests.
    std::uint64_t rowsMoved() const { return rowsMoved_; }

  private:
    RowRecord record_;
    std::uint64_t rowsMoved_ = 0;
};

}  // namespace tervix
