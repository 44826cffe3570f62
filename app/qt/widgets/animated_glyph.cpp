#include "app/qt/widgets/animated_glyph.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include "app/qt/widgets/glyph_clock.h"
#include "app/qt/widgets/x11_frame_presenter.h"

namespace app {
namespace {

QRect scaled(QRect r, int ratio) { return {r.topLeft() * ratio, r.size() * ratio}; }

}  // namespace

void AnimatedGlyph::keepBackdrop(QRect area, const QPaintEvent& event) {
    backdrop_ = QImage();
    // Outside what is repainted the backing store still holds the last frame.
    if (!event.region().contains(area)) return;
    QPoint offset;
    QPaintDevice* device = redirected(&offset);
    const QWidget* top = window();
    // Only the window's own backing store (not a grab, nor a native child's
    // window), and only where frames can go straight to the window.
    if (!device || device->devType() != QInternal::Image || nativeParentWidget() != top ||
        !top->windowHandle() || !x11WindowTakesPictures(*top->windowHandle()))
        return;
    const auto* image = static_cast<const QImage*>(device);
    const QPoint at = mapTo(top, QPoint());
    const qreal ratio = devicePixelRatioF();
    // Whole device pixels only: a fractional scale blends the glyph's edges
    // with its neighbours'.
    if (-offset != at || image->devicePixelRatio() != ratio || ratio != qreal(int(ratio))) return;
    const QRect beneath = scaled(area.translated(at), int(ratio));
    if (!image->rect().contains(beneath)) return;
    backdrop_ = image->copy(beneath).convertToFormat(QImage::Format_RGB32);
    backdrop_.setDevicePixelRatio(ratio);
    backdropArea_ = area;
    backdropAt_ = at;
}

bool AnimatedGlyph::presentFrame(QRect area) {
    if (area.isEmpty()) area = rect();
    QWidget* top = window();
    if (backdrop_.isNull() || area != backdropArea_ || !top->windowHandle() || nativeParentWidget() != top ||
        mapTo(top, QPoint()) != backdropAt_ || devicePixelRatioF() != backdrop_.devicePixelRatio() ||
        coveredFromAbove(area))
        return false;
    QImage picture = backdrop_;
    {
        QPainter p(&picture);
        p.translate(-area.topLeft());
        paintFrame(p, GlyphClock::now());
    }
    const int ratio = int(backdrop_.devicePixelRatio());
    QRegion visible;
    for (const QRect& r : (visibleRegion() & area).translated(backdropAt_)) visible += scaled(r, ratio);
    if (visible.isEmpty()) return true;
    return putIntoX11Window(*top->windowHandle(), picture, (backdropAt_ + area.topLeft()) * ratio, visible);
}

// Widgets stacked above this one, or above one of its parents, that reach
// into the area and were drawn over the glyph: the glyph cannot be drawn
// over them.
bool AnimatedGlyph::coveredFromAbove(QRect area) const {
    const QWidget* top = window();
    const QRect inTop = area.translated(mapTo(top, QPoint()));
    for (const QWidget* w = this; w != top; w = w->parentWidget()) {
        const QObjectList& siblings = w->parentWidget()->children();
        for (auto it = siblings.rbegin(); it != siblings.rend() && *it != w; ++it) {
            const auto* sibling = qobject_cast<const QWidget*>(*it);
            if (!sibling || sibling->isWindow() || !sibling->isVisible()) continue;
            if (QRect(sibling->mapTo(top, QPoint()), sibling->size()).intersects(inTop)) return true;
        }
    }
    return false;
}

}  // namespace app
