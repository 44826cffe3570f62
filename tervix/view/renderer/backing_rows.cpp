/*
 * Moves the pixel rows of a backing image that are already drawn at another place, so the caller
 * draws only what is left. RowRecord decides what may move; the copy here carries it out.
 */
#include "tervix/view/renderer/backing_rows.h"

#include <cmath>
#include <cstring>

namespace tervix {

QRectF BackingRows::prepare(QImage& image, double scale, const TerminalSnapshot& snapshot,
                            const SnapshotRenderContext& context, const QRectF& dirty) {
    // The record is asked even when the image does not fit, because take also updates what it
    // knows of the rows.
    const bool fits = !image.isNull() && image.depth() == 32;
    const std::optional<RowMove> move =
        record_.take(image.size(), scale, snapshot, context, dirty, fits);
    if (!move) return dirty;
    // take offers a move only when a row is a whole number of pixels, so rounding loses nothing:
    // height 18 at scale 2 gives 36.
    const int rowPixels = static_cast<int>(std::lround(context.cellDimension.height * scale));
    const qsizetype stride = image.bytesPerLine();
    uchar* bits = image.bits();
    // The two ranges overlap when the shift is smaller than the count, which memmove allows.
    std::memmove(bits + static_cast<qsizetype>(move->at) * rowPixels * stride,
                 bits + static_cast<qsizetype>(move->from) * rowPixels * stride,
                 static_cast<std::size_t>(move->count) * static_cast<std::size_t>(rowPixels) *
                     static_cast<std::size_t>(stride));
    rowsMoved_ += static_cast<std::uint64_t>(move->count);
    return move->remaining;
}

}  // namespace tervix
