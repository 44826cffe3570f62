#include "tervix/view/renderer/row_record.h"

#include <algorithm>
#include <cmath>

namespace tervix {

bool RowRecord::RowKey::operator==(const RowKey& other) const {
    // A row without a line is never the same as another.
    return line && line == other.line && generation == other.generation && bidi == other.bidi &&
           bidiRevision == other.bidiRevision;
}

RowRecord::RowKey RowRecord::keyOf(const TerminalSnapshot& snapshot, int screenRow) {
    if (screenRow < 0 || screenRow >= static_cast<int>(snapshot.rows.size())) return {};
    const TerminalSnapshot::Row& row = *snapshot.rows[static_cast<std::size_t>(screenRow)];
    if (!row.line) return {};
    return {row.sourceIdentityToken, row.sourceGeneration, row.bidiLayout,
            row.bidiParagraphRevision};
}

bool RowRecord::movable(const TerminalSnapshot& snapshot, const SnapshotRenderContext& context,
                        QSize pixels, double scale, const QRectF& dirty) {
    const double rowPixels = context.cellDimension.height * scale;
    if (!(rowPixels >= 1) || std::abs(rowPixels - std::round(rowPixels)) > 1e-6) return false;
    if (pixels.isEmpty()) return false;
    if (context.selection.active) return false;
    if (context.linkHighlightRange && !context.linkHighlightRange->empty()) return false;
    if (snapshot.hasAnyImages || !snapshot.kitty.renderSnapshot.placements.empty() ||
        !snapshot.kitty.placeholderPlacements.empty())
        return false;
    // Whole rows only: a move takes the surface's full width.
    const double width = pixels.width() / scale;
    return dirty.left() <= 0 && dirty.right() >= width - 1e-6;
}

void RowRecord::forget() {
    settings_.reset();
    drawn_.clear();
}

RowRecord::Settings RowRecord::settingsOf(QSize pixels, double scale,
                                          const SnapshotRenderContext& context) {
    return {context.fonts,
            context.nativeColors,
            context.glyphFallbackProvider,
            context.cellDimension,
            context.viewBounds.width,
            scale,
            pixels.width(),
            pixels.height(),
            context.cols,
            context.fontSmoothing,
            context.antiAliasCustomBlockGlyphs,
            context.customBlockGlyphs,
            context.useBrightColors,
            context.cursorHasFocus,
            context.textBlinkVisible,
            context.commandActive,
            context.linkHighlightMode,
            context.bidiHostPolicy};
}

bool RowRecord::mayMove(QSize pixels, double scale, const TerminalSnapshot& snapshot,
                        const SnapshotRenderContext& context, const QRectF& dirty) const {
    return settings_ && *settings_ == settingsOf(pixels, scale, context) &&
           drawn_.size() == static_cast<std::size_t>(std::max(0, snapshot.rowCount)) &&
           movable(snapshot, context, pixels, scale, dirty);
}

std::optional<RowMove> RowRecord::take(QSize pixels, double scale, const TerminalSnapshot& snapshot,
                                       const SnapshotRenderContext& context, const QRectF& dirty,
                                       bool allowed) {
    const int rows = std::max(0, snapshot.rowCount);
    const double cellHeight = context.cellDimension.height;
    if (dirty.isEmpty() || rows == 0 || !(cellHeight > 0)) return std::nullopt;
    const Settings now = settingsOf(pixels, scale, context);
    const bool canMove = allowed && movable(snapshot, context, pixels, scale, dirty);
    // Rows drawn under other settings, or while something besides their
    // line showed on them, are not known any more.
    if (!canMove || !settings_ || !(*settings_ == now) ||
        drawn_.size() != static_cast<std::size_t>(rows)) {
        drawn_.assign(static_cast<std::size_t>(rows), RowKey{});
        settings_ = now;
    }
    const int first =
        std::clamp(static_cast<int>(std::floor(dirty.top() / cellHeight)), 0, rows - 1);
    const int last =
        std::clamp(static_cast<int>(std::ceil(dirty.bottom() / cellHeight)) - 1, first, rows - 1);
    const bool alignedTop = std::abs(dirty.top() - first * cellHeight) < 1e-6;
    std::optional<RowMove> move;
    if (canMove) {
        // The first row of the area that was drawn elsewhere before, and how
        // many rows after it moved along with it.
        int at = -1, from = -1;
        for (int r = alignedTop ? first : first + 1; r <= last && from < 0; ++r) {
            const RowKey key = keyOf(snapshot, r);
            for (int j = 0; j < rows && key.line; ++j)
                if (j != r && drawn_[static_cast<std::size_t>(j)] == key) {
                    at = r;
                    from = j;
                    break;
                }
        }
        int count = 0;
        if (from >= 0) {
            while (at + count <= last && from + count < rows &&
                   drawn_[static_cast<std::size_t>(from + count)] == keyOf(snapshot, at + count))
                ++count;
            const int rowPixels = static_cast<int>(std::lround(cellHeight * scale));
            const int available = pixels.height() / rowPixels;
            count = std::min(count, std::max(0, available - std::max(at, from)));
        }
        // Moved only when what is left to draw stays one rectangle: the
        // rows above the moved ones, or those below them.
        const bool above = count > 0 && at + count > last;
        const bool below = count > 0 && at == first;
        if (above || below) {
            QRectF remaining;
            if (below) {
                const double top = (at + count) * cellHeight;
                if (top < dirty.bottom())
                    remaining = QRectF(dirty.left(), top, dirty.width(), dirty.bottom() - top);
            } else {
                // The moved rows reach the area's last row. A strip under the
                // rows belongs to none and shows only the background, which
                // is as it was while the settings are.
                remaining =
                    QRectF(dirty.left(), dirty.top(), dirty.width(), at * cellHeight - dirty.top());
            }
            move = RowMove{at, from, count, remaining};
        }
    }
    // The area's whole rows show the snapshot's once it is drawn (moved rows
    // already do); a row drawn in part shows neither.
    for (int r = first; r <= last; ++r) {
        const bool whole =
            r * cellHeight >= dirty.top() - 1e-6 && (r + 1) * cellHeight <= dirty.bottom() + 1e-6;
        drawn_[static_cast<std::size_t>(r)] = canMove && whole ? keyOf(snapshot, r) : RowKey{};
    }
    return move;
}

}  // namespace tervix
