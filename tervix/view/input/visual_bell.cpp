/*
 * Covers the parent with one colour and animates its opacity: each step stores a value and asks
 * for a repaint.
 */
#include "tervix/view/input/visual_bell.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tervix::view {

VisualBellFlash::VisualBellFlash(QWidget* parent, const QColor& color)
    : QWidget(parent), color_(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(parent->rect());
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(durationMilliseconds);
    animation->setKeyValueAt(0, 0.0);
    animation->setKeyValueAt(0.3, 0.35);
    animation->setKeyValueAt(1, 0.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toDouble();
        update();
    });
    // The animation is a child of this widget and goes with it; deletion waits for the event loop
    // because the animation is still emitting.
    connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    // A child added to a visible parent stays hidden until shown.
    show();
    raise();
    animation->start();
}

void VisualBellFlash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor color = color_;
    color.setAlphaF(static_cast<float>(opacity_));
    painter.fillRect(rect(), color);
}

}  // namespace tervix::view
