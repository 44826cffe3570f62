/*
 * Fades and moves a pane's rendered picture into place without touching the widget's geometry.
 * play installs the effect and starts an animation whose eased value goes to setProgress; each
 * change asks for a repaint, and draw turns the value into opacity plus a shift or a scale. When
 * the animation finishes, the effect is taken off the pane.
 */
#include "app/qt/panes/pane_entrance.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace app {
namespace {

constexpr double kOffset = 36;
constexpr double kStartScale = 0.97;
constexpr int kDurationMs = 350;

// A critically damped spring with a response of 0.3 s, cut where it has
// settled to within half a percent and stretched to end exactly at 1.
double criticallyDampedSpring(double progress) {
    constexpr double omega = 2 * M_PI / 0.3;
    constexpr double seconds = kDurationMs / 1000.0;
    auto at = [](double t) { return 1 - (1 + omega * t) * std::exp(-omega * t); };
    // at(seconds) is about 0.9945, so undivided the motion would stop just short of 1. At progress
    // 0.5 the spring gives about 0.881, and 0.885 after the division.
    return at(progress * seconds) / at(seconds);
}

}  // namespace

PaneEntrance::PaneEntrance(EntranceEdge edge) : edge_(edge) {}

PaneEntrance* PaneEntrance::play(QWidget& pane, EntranceEdge edge) {
    auto* effect = new PaneEntrance(edge);
    // The pane now owns the effect and deletes it when another is set, so the finish handler holds
    // a guarded pointer.
    pane.setGraphicsEffect(effect);
    auto* animation = new QVariantAnimation(&pane);
    effect->animation_ = animation;
    QEasingCurve curve;
    curve.setCustomType(criticallyDampedSpring);
    animation->setEasingCurve(curve);
    animation->setDuration(kDurationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QPointer<PaneEntrance> alive(effect);
    // With the effect as context, the connection ends when it is deleted, which keeps the captured
    // raw pointer valid.
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& value) { effect->setProgress(value.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, &pane, [&pane, alive] {
        if (alive && pane.graphicsEffect() == alive) pane.setGraphicsEffect(nullptr);
    });
    // The animation deletes itself after stopping; animation() then returns null.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return effect;
}

QVariantAnimation* PaneEntrance::animation() const { return animation_; }

void PaneEntrance::setProgress(double progress) {
    progress_ = std::clamp(progress, 0.0, 1.0);
    update();
}

void PaneEntrance::draw(QPainter* painter) {
    if (progress_ <= 0) return;
    if (progress_ >= 1) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    // The share of the way still to go: at progress 0.75 a trailing pane sits 9 points to the
    // right at 75% opacity, and one with no edge is scaled to 0.9925.
    const double rest = 1 - progress_;
    painter->save();
    painter->setOpacity(painter->opacity() * progress_);
    switch (edge_) {
        case EntranceEdge::trailing: painter->translate(kOffset * rest, 0); break;
        case EntranceEdge::bottom: painter->translate(0, kOffset * rest); break;
        case EntranceEdge::none: {
            const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
            const double scale = kStartScale + (1 - kStartScale) * progress_;
            painter->translate(centre);
            painter->scale(scale, scale);
            painter->translate(-centre);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            break;
        }
    }
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

}  // namespace app
