// Rows that only scrolled are moved in the window's image when their frame
// is submitted, so that a line printed into a busy pane paints its new rows
// and the caret, not the whole terminal again (the underlay copied and the
// frame blended over it, for a faded pane). Qt moves the pixels at once and
// moves the view's pending updates with them; the rows left over are
// painted at the window's next update. The backing image moves its own rows
// when it is painted (BackingRows), however many frames came in between.
#include <QGraphicsEffect>

#include <cmath>
#include <cstring>

#include "tervix/view/driver/paint_turns.h"
#include "tervix/view/terminal_view.h"

namespace tervix {

std::optional<QRect> TerminalView::scrollWindowRows(const QRectF& dirty) {
    const std::shared_ptr<TerminalSnapshot> snapshot = renderOwner_->snapshot();
    if (!snapshot || !snapshot->renderContext) {
        windowRows_.forget();
        return std::nullopt;
    }
    const SnapshotRenderContext& context = *snapshot->renderContext;
    const double scale = devicePixelRatioF();
    const QSize pixels(static_cast<int>(std::ceil(width() * scale)),
                       static_cast<int>(std::ceil(height() * scale)));
    // What lies under a faded view is asked for (and made, after a change)
    // only for a frame whose rows may move: a frame drawn whole under new
    // settings, such as a theme's colours, would make it twice, now and
    // when the frame is painted over what lies under it by then.
    if (!windowRows_.mayMove(pixels, scale, *snapshot, context, dirty)) {
        // Such a frame moves nothing; its rows are recorded for the next.
        windowRows_.take(pixels, scale, *snapshot, context, dirty, true);
        return std::nullopt;
    }
    // Rows shown otherwise before are not known as shown now.
    const QImage* under = contentOpacity_ < 1 ? underlayImage() : nullptr;
    const WindowLook look{contentOpacity_, under ? under->cacheKey() : 0};
    if (!(look == windowLook_)) {
        windowRows_.forget();
        windowLook_ = look;
    }
    // The window moves whole pixels of the view.
    const double cellHeight = context.cellDimension.height;
    const bool wholePixels = std::abs(cellHeight - std::round(cellHeight)) < 1e-6;
    const std::optional<RowMove> move = windowRows_.take(pixels, scale, *snapshot, context, dirty,
                                                         wholePixels && windowPixelsMovable(under));
    if (!move) return std::nullopt;
    const int rowHeight = static_cast<int>(std::lround(cellHeight));
    const int top = std::min(move->at, move->from) * rowHeight;
    const QRect area(0, top, width(),
                     (std::max(move->at, move->from) + move->count) * rowHeight - top);
    const int dy = (move->at - move->from) * rowHeight;
    // Qt falls back to repainting the area when it cannot move the pixels.
    scroll(0, dy, area);
    PaintTurns::shared().scrolled(*this, area, dy);
    // A child's pixels (the caret's) moved with the rows while the child
    // stayed: it is painted again where it is, and where its pixels went.
    for (QObject* object : children()) {
        const auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || child->isHidden() || !child->geometry().intersects(area))
            continue;
        update(child->geometry());
        update(child->geometry().translated(0, dy) & area);
    }
    return move->remaining.toAlignedRect();
}

bool TerminalView::windowPixelsMovable(const QImage* under) {
    if (!isVisible() || !updatesEnabled() || renderer_->coversView() ||
        !testAttribute(Qt::WA_OpaquePaintEvent))
        return false;
    // At a fractional scale a row's edge may lie inside a device pixel,
    // which the rows above and below it share.
    const double scale = devicePixelRatioF();
    if (scale != std::round(scale)) return false;
    // Under an effect the view is not in the window's image as drawn; under
    // a widget over it (a floating pane) Qt moves only the pixels beside
    // that widget and leaves those it covers as they were, which show
    // through its shadow and rounded corners.
    QRect area = rect();
    for (const QWidget* w = this; w && !w->isWindow(); w = w->parentWidget()) {
        if (w->graphicsEffect()) return false;
        const QWidget* parent = w->parentWidget();
        if (!parent) break;
        area.translate(w->pos());
        const QObjectList& siblings = parent->children();
        for (auto it = siblings.begin() + siblings.indexOf(const_cast<QWidget*>(w)) + 1;
             it != siblings.end(); ++it) {
            const auto* above = qobject_cast<const QWidget*>(*it);
            if (above && !above->isHidden() && !above->isWindow() &&
                above->geometry().intersects(area))
                return false;
        }
        area &= parent->rect();
    }
    if (contentOpacity_ >= 1) return true;
    // Faded, a row's pixels hold what lies under it too: moved, they are
    // right only where that is the same in every row (no picture or
    // gradient under the view).
    return under && underlayRowsAlike(*under);
}

bool TerminalView::underlayRowsAlike(const QImage& under) {
    // Checked once per image: the host keeps one until what lies under the
    // view changes.
    if (under.cacheKey() != underlayCheckedKey_) {
        underlayCheckedKey_ = under.cacheKey();
        const auto bytes =
            static_cast<std::size_t>(under.width()) * static_cast<std::size_t>(under.depth() / 8);
        underlayRowsAlike_ = under.depth() >= 8;
        for (int y = 1; y < under.height() && underlayRowsAlike_; ++y)
            underlayRowsAlike_ =
                std::memcmp(under.constScanLine(0), under.constScanLine(y), bytes) == 0;
    }
    return underlayRowsAlike_;
}

}  // namespace tervix
