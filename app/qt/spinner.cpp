/*
 * Draws an arc turning over a faint full ring. An endless animation, running only while the widget
 * is shown, asks for repaints, and paintEvent takes the angle from one clock shared by all
 * spinners, so those shown at different times still turn in step.
 */
#include "app/qt/spinner.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QVariantAnimation>

namespace app {
namespace {

QElapsedTimer& spinnerClock() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

}  // namespace

Spinner::Spinner(QColor ink, QColor softInk, QWidget* parent)
    : QWidget(parent), ink_(ink), soft_(softInk), turn_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The animation only paces repaints; the angle comes from the clock.
    turn_->setStartValue(0.0);
    turn_->setEndValue(1.0);
    turn_->setDuration(1000);
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void Spinner::setColours(QColor ink, QColor softInk) {
    ink_ = ink;
    soft_ = softInk;
    update();
}

bool Spinner::spinning() const { return turn_->state() == QAbstractAnimation::Running; }

// One turn a second: 250 ms into it the result is 90 degrees, and at 1000 ms the remainder brings
// it back to 0.
double Spinner::angle() { return double(spinnerClock().elapsed() % 1000) * 0.36; }

void Spinner::showEvent(QShowEvent*) { turn_->start(); }

void Spinner::hideEvent(QHideEvent*) { turn_->stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    // Half of the 1.6 pen lies outside the circle, so an inset of 1.8 leaves 1 unit free at the
    // edge; a side of 16 gives a circle 12.4 wide.
    const QRectF circle((width() - side) / 2 + 1.8, (height() - side) / 2 + 1.8, side - 3.6, side - 3.6);
    QColor track = soft_;
    track.setAlphaF(track.alphaF() * 0.2);
    p.setPen(QPen(track, 1.6));
    p.drawEllipse(circle);
    p.translate(circle.center());
    p.rotate(angle());
    p.translate(-circle.center());
    p.setPen(QPen(ink_, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles run counter-clockwise from three o'clock; the arc starts
    // at twelve and covers 35 % of the circle clockwise.
    p.drawArc(circle, 90 * 16, int(-0.35 * 360 * 16));
}

}  // namespace app
