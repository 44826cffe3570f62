#include "app/qt/panes/pane_card.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>

#include "app/qt/finding/picker_style.h"
#include "app/qt/widgets/rounded_region.h"

namespace app {
namespace {

// The card's fill. The pixels it covers wholly are filled plainly, the
// others by its antialiased shape: a shape filled whole blends every pixel
// of the card, on each theme step for every pane. Both are worked out in
// device pixels: at a fractional scale a rectangle in points may end inside
// a pixel, and a pixel on the edge two such rectangles share took part of
// the fill from each, which left it partly clear (the text under a floating
// pane showed through in rows across it).
void fillCard(QPainter& p, const QRectF& card, double radius, const QColor& fill) {
    QPainterPath shape;
    if (!p.worldTransform().isIdentity()) {
        shape.addRoundedRect(card, radius, radius);
        p.fillPath(shape, fill);
        return;
    }
    const double scale = p.device()->devicePixelRatioF();
    const QRectF inPixels(card.topLeft() * scale, card.size() * scale);
    const QRegion inside = roundedInterior(inPixels, radius * scale, Outline::rough);
    p.save();
    // The painter's units are device pixels from here on.
    p.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale));
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : inside)
        p.fillRect(r, fill);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setClipRegion(QRegion(inPixels.toAlignedRect()) - inside);
    shape.addRoundedRect(inPixels, radius * scale, radius * scale);
    p.fillPath(shape, fill);
    p.restore();
}

// The card's 1-point outline, drawn inside its edge. On whole pixels its
// straight runs are filled plainly and only the corners, with a pixel of
// the runs beyond them, are stroked: a stroke of the whole outline is
// rasterised over the card's full height, on each theme step for every
// pane. The pixels come out as the whole stroke makes them.
void strokeOutline(QPainter& p, const QRectF& card, double radius, const QColor& colour) {
    const QRectF line = card.adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = std::clamp(radius, 0.0, std::min(line.width(), line.height()) / 2);
    const double scale = p.device()->devicePixelRatioF();
    const bool whole =
        QRectF(card.toRect()) == card && std::round(scale) == scale && p.transform().isIdentity();
    QPen pen(colour, 1);
    if (!whole || r <= 0) {
        QPainterPath shape;
        shape.addRoundedRect(line, radius, radius);
        p.setPen(pen);
        p.drawPath(shape);
        return;
    }
    // Where the corners' strokes end and the plain runs begin.
    const double left = std::ceil(line.left() + r), right = std::floor(line.right() - r);
    const double top = std::ceil(line.top() + r), bottom = std::floor(line.bottom() - r);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    QPainterPath corners;
    const double d = 2 * r;
    corners.moveTo(line.left(), top);
    corners.arcTo(QRectF(line.left(), line.top(), d, d), 180, -90);
    corners.lineTo(left, line.top());
    corners.moveTo(right, line.top());
    corners.arcTo(QRectF(line.right() - d, line.top(), d, d), 90, -90);
    corners.lineTo(line.right(), top);
    corners.moveTo(line.right(), bottom);
    corners.arcTo(QRectF(line.right() - d, line.bottom() - d, d, d), 0, -90);
    corners.lineTo(right, line.bottom());
    corners.moveTo(left, line.bottom());
    corners.arcTo(QRectF(line.left(), line.bottom() - d, d, d), 270, -90);
    corners.lineTo(line.left(), bottom);
    p.drawPath(corners);
    const QRect edge = card.toRect();
    if (right > left) {
        p.fillRect(QRectF(left, edge.top(), right - left, 1), colour);
        p.fillRect(QRectF(left, edge.bottom(), right - left, 1), colour);
    }
    if (bottom > top) {
        p.fillRect(QRectF(edge.left(), top, 1, bottom - top), colour);
        p.fillRect(QRectF(edge.right(), top, 1, bottom - top), colour);
    }
}

}  // namespace

void paintPaneCard(QPainter& p, const PaneCardLook& look) {
    p.setRenderHint(QPainter::Antialiasing);
    paintCardShadow(p, look.card, look.radius, look.shadowOpacity, look.shadowBlur, look.shadowDrop);
    fillCard(p, look.card, look.radius, look.fill);
    strokeOutline(p, look.card, look.radius, look.outline);
    if (look.dropRing) {
        QPainterPath ring;
        ring.addRoundedRect(look.card.adjusted(1, 1, -1, -1), look.radius, look.radius);
        p.setPen(QPen(*look.dropRing, 2));
        p.drawPath(ring);
    }
}

}  // namespace app
