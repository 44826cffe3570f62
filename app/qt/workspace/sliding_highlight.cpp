#include "app/qt/workspace/sliding_highlight.h"

#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

namespace app {
namespace {

// An underdamped spring (response 0.28 s, damping fraction 0.85) sampled
// over kTabSpringMs, by which it has settled to well under a percent, and
// stretched to end exactly at 1. It overshoots by about half a percent,
// which a tab row shows as a soft stop rather than a bounce.
double tabSpringAt(double progress) {
    constexpr double response = 0.28;
    constexpr double damping = 0.85;
    const double omega = 2 * M_PI / response;
    const double decay = damping * omega;
    const double ringing = omega * std::sqrt(1 - damping * damping);
    auto at = [&](double t) {
        return 1 - std::exp(-decay * t) *
                       (std::cos(ringing * t) + decay / ringing * std::sin(ringing * t));
    };
    return at(progress * kTabSpringMs / 1000.0) / at(kTabSpringMs / 1000.0);
}

QRectF lerp(const QRectF& a, const QRectF& b, double t) {
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t,
                  a.width() + (b.width() - a.width()) * t,
                  a.height() + (b.height() - a.height()) * t);
}

}  // namespace

QEasingCurve tabSpring() {
    QEasingCurve curve;
    curve.setCustomType(tabSpringAt);
    return curve;
}

SlidingHighlight::SlidingHighlight(QWidget& canvas) : QObject(&canvas), canvas_(canvas) {
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(kTabSpringMs);
    animation_->setEasingCurve(tabSpring());
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        canvas_.update();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        progress_ = 1;
        canvas_.update();
    });
}

void SlidingHighlight::glideFrom(const QRectF& from) {
    animation_->stop();
    from_ = from;
    if (from.isNull()) {
        progress_ = 1;
        return;
    }
    progress_ = 0;
    animation_->start();
}

void SlidingHighlight::settle() {
    animation_->stop();
    progress_ = 1;
}

QRectF SlidingHighlight::rect(const QRectF& target) const {
    if (progress_ >= 1 || target.isNull()) return target;
    return lerp(from_, target, progress_);
}

bool SlidingHighlight::running() const {
    return animation_->state() == QAbstractAnimation::Running;
}

}  // namespace app
