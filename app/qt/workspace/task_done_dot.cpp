/*
 * Paints a fixed-size dot in one colour, kept from construction, over a radial glow that fills the
 * widget.
 */
#include "app/qt/workspace/task_done_dot.h"

#include <QPainter>
#include <QRadialGradient>

namespace app {

TaskDoneDot::TaskDoneDot(QColor accent, QWidget* parent) : QWidget(parent), accent_(accent) {
    setFixedSize(kDot + 2 * kGlow, kDot + 2 * kGlow);
    // Clicks on the dot go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TaskDoneDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The glow: the accent at 0.45 fading out over the shadow's radius.
    QRadialGradient glow(centre, kDot / 2.0 + kGlow);
    QColor strong = accent_, clear = accent_;
    strong.setAlphaF(0.45);
    clear.setAlphaF(0);
    // 8 / 12 of the 6-point radius is 4, so the fade starts at the dot's edge.
    glow.setColorAt(double(kDot) / (kDot + 2 * kGlow), strong);
    glow.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, kDot / 2.0 + kGlow, kDot / 2.0 + kGlow);
    p.setBrush(accent_);
    p.setPen(QPen(QColor(255, 255, 255, 204), 0.75));
    // Half the 0.75 pen is taken off the radius, so the outline ends at 4 points, not beyond.
    p.drawEllipse(centre, kDot / 2.0 - 0.375, kDot / 2.0 - 0.375);
}

}  // namespace app
