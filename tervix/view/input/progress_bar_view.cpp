/*
 * Draws a progress bar in the look of the last applied state and clears it when reports stop
 * coming. A report goes from the controller to apply(), which stores the state and amount, shows
 * the widget and lets updateForCurrentState() choose between two animations. Their valueChanged
 * handlers write barWidth_ and segmentX_, which paintEvent() only reads. Each branch of
 * updateForCurrentState() stops the other branch's animation first, so the two do not run
 * together.
 */
#include "tervix/view/input/progress_bar_view.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace tervix::view {

TerminalProgressBarView::TerminalProgressBarView(QWidget* parent)
    : QWidget(parent), widthAnimation_(new QVariantAnimation(this)),
      slideAnimation_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Hidden to match the initial state, remove; apply() shows the bar on the first real report.
    hide();
    widthAnimation_->setDuration(determinateMilliseconds);
    widthAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(widthAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        barWidth_ = v.toDouble();
        update();
    });
    // There and back: 1.2 s each way, forever.
    slideAnimation_->setDuration(2 * indeterminateMilliseconds);
    slideAnimation_->setLoopCount(-1);
    connect(slideAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        // The segment takes a quarter of the width and may travel over the rest: a widget 400 wide
        // leaves 300, so the right end stays inside.
        const double travel = width() * (1 - barWidthRatio);
        const QEasingCurve ease(QEasingCurve::InOutQuad);
        // t runs from 0 to 2 and is mirrored past 1: 1.5 gives the same place as 0.5, and the end
        // value 2 meets the start, so the loop restarts without a jump.
        segmentX_ = travel * ease.valueForProgress(t <= 1 ? t : 2 - t);
        update();
    });
    slideAnimation_->setStartValue(0.0);
    slideAnimation_->setEndValue(2.0);
}

bool TerminalProgressBarView::indeterminate() const {
    // A pause without an amount is not sliding but a full, still bar; an error without one does
    // slide.
    return state_ != ProgressReportState::remove && !progress_ &&
           state_ != ProgressReportState::pause;
}

QColor TerminalProgressBarView::barColor() const {
    switch (state_) {
        case ProgressReportState::pause: return QColor(255, 149, 0);
        case ProgressReportState::error: return QColor(255, 59, 48);
        default: return palette().color(QPalette::Highlight);
    }
}

void TerminalProgressBarView::apply(ProgressReportState state,
                                    std::optional<std::uint8_t> progress) {
    // Stored before show(), since a resize event sent on showing runs updateForCurrentState(),
    // which must see the new state.
    state_ = state;
    progress_ = progress;
    if (state == ProgressReportState::remove) {
        hide();
        slideAnimation_->stop();
        widthAnimation_->stop();
        return;
    }
    show();
    raise();
    updateForCurrentState(true);
}

void TerminalProgressBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateForCurrentState(false);
}

void TerminalProgressBarView::updateForCurrentState(bool animated) {
    if (state_ == ProgressReportState::remove) return;
    if (indeterminate()) {
        widthAnimation_->stop();
        barWidth_ = width() * barWidthRatio;
        // A repeated report leaves a running slide alone, or the segment would jump back to the
        // left edge.
        if (slideAnimation_->state() != QAbstractAnimation::Running) slideAnimation_->start();
        update();
        return;
    }
    slideAnimation_->stop();
    // No amount counts as full. Example: a width of 200 and an amount of 40 give 80.
    const double target = width() * progress_.value_or(100) / 100.0;
    widthAnimation_->stop();
    if (animated && target != barWidth_) {
        // Starts from the width on screen, so a report that arrives in mid-animation goes on from
        // there.
        widthAnimation_->setStartValue(barWidth_);
        widthAnimation_->setEndValue(target);
        widthAnimation_->start();
    } else {
        barWidth_ = target;
    }
    update();
}

void TerminalProgressBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor color = barColor();
    if (indeterminate()) {
        QColor track = color;
        track.setAlphaF(0.3f);
        painter.fillRect(rect(), track);
        painter.fillRect(QRectF(segmentX_, 0, barWidth_, height()), color);
        return;
    }
    painter.fillRect(QRectF(0, 0, barWidth_, height()), color);
}

ProgressReportController::ProgressReportController(TerminalProgressBarView& bar, QObject* parent)
    : QObject(parent), bar_(bar), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(timeoutMilliseconds);
    connect(timer_, &QTimer::timeout, this, &ProgressReportController::clear);
}

void ProgressReportController::report(const ProgressReport& report) {
    if (report.state == ProgressReportState::remove) {
        clear();
        return;
    }
    bar_.apply(report.state, report.progress);
    // Starting a running timer restarts it, so the timeout counts from the latest report.
    timer_->start();
}

void ProgressReportController::clear() {
    timer_->stop();
    bar_.apply(ProgressReportState::remove, std::nullopt);
}

}  // namespace tervix::view
