#include "app/qt/panes/pane_underlay.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QWidget>

#include <cmath>

#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/widgets/window_backdrop.h"

namespace app {
namespace {

// Widgets that paint nothing of their own: their children lie on what lies
// under them.
bool paintsNothing(const QWidget& w) {
    const QMetaObject* kind = w.metaObject();
    const bool plain = kind == &QWidget::staticMetaObject ||
                       kind == &TerminalContainer::staticMetaObject ||
                       kind == &SplitLayoutView::staticMetaObject;
    return plain && !w.autoFillBackground() && !w.testAttribute(Qt::WA_StyledBackground);
}

// Whether a widget below `child` in its parent's stack overlaps `area` (in
// the parent's coordinates).
bool coveredFromBelow(const QWidget& child, const QRect& area) {
    for (const QObject* o : child.parentWidget()->children()) {
        if (o == &child) return false;
        const auto* sibling = qobject_cast<const QWidget*>(o);
        if (sibling && !sibling->isHidden() && !sibling->isWindow() &&
            sibling->geometry().intersects(area))
            return true;
    }
    return false;
}

// The backdrop under `view`, when only the pane's card and widgets that
// paint nothing lie between them.
WindowBackdrop* backdropUnder(const QWidget& view, const QWidget& pane) {
    QRect area = view.rect();
    const QWidget* child = &view;
    for (QWidget* parent = view.parentWidget(); parent; parent = parent->parentWidget()) {
        if (child->graphicsEffect() || child->isWindow()) return nullptr;
        area.translate(child->pos());
        if (coveredFromBelow(*child, area)) return nullptr;
        if (auto* backdrop = dynamic_cast<WindowBackdrop*>(parent)) return backdrop;
        if (parent != &pane && !paintsNothing(*parent)) return nullptr;
        child = parent;
    }
    return nullptr;
}

}  // namespace

const QImage* PaneUnderlay::under(const QWidget& view, const QWidget& pane, const QImage& card) {
    WindowBackdrop* backdrop = backdropUnder(view, pane);
    if (!backdrop) return nullptr;
    const QImage& window = backdrop->backdropImage();
    const auto* windowWidget = dynamic_cast<const QWidget*>(backdrop);
    const double scale = view.devicePixelRatioF();
    if (!windowWidget || window.devicePixelRatio() != scale || card.devicePixelRatio() != scale)
        return nullptr;
    const Key key{window.cacheKey(), card.cacheKey(), view.mapTo(windowWidget, QPoint(0, 0)),
                  view.mapTo(&pane, QPoint(0, 0)), view.size()};
    if (key_ == key) return &image_;
    const QSize pixels(int(std::ceil(view.width() * scale)), int(std::ceil(view.height() * scale)));
    if (pixels.isEmpty()) return nullptr;
    // Made again in the same pixels where it can be: a theme step remakes
    // the image of every faded pane.
    key_.reset();
    if (image_.size() != pixels || image_.format() != QImage::Format_ARGB32_Premultiplied)
        image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(1);
    {
        // Device pixels throughout, as the window and the card were painted.
        QPainter p(&image_);
        const QRectF all(QPointF(0, 0), QSizeF(pixels));
        const QRectF inWindow = all.translated(QPointF(key.inWindow) * scale);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // Where the view reaches past the window there is nothing.
        if (!QRectF(window.rect()).contains(inWindow)) p.fillRect(all, Qt::transparent);
        p.drawImage(all, window, inWindow);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(all, card, all.translated(QPointF(key.inPane) * scale));
    }
    image_.setDevicePixelRatio(scale);
    key_ = key;
    return &image_;
}

}  // namespace app
