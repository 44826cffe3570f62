/*
 * Draws and drives a vertical scroll bar whose 0 to 1 position is mapped onto a fixed integer
 * range. Frame state comes in through applyScrollerState and only updates the bar, while what the
 * person does arrives in onAction and is passed to the ScrollController. In the overlay style,
 * opacity, a single-shot timer and a fade animation decide when the bar is seen; a generation
 * counter keeps an outdated fade from hiding a bar that has been shown again.
 */
#include "tervix/view/input/terminal_scroller.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "tervix/view/input/scroll_controller.h"

namespace tervix::view {
namespace {

constexpr int kRange = 10000;

}  // namespace

TerminalScroller::TerminalScroller(QWidget* parent, ScrollController& scrolling)
    : QScrollBar(Qt::Vertical, parent), scrolling_(scrolling),
      opacity_(new QGraphicsOpacityEffect(this)),
      fade_(new QPropertyAnimation(opacity_, "opacity", this)), hideTimer_(new QTimer(this)) {
    setGraphicsEffect(opacity_);
    setRange(0, kRange);
    // showOverlayScroller does nothing while disabled, so the overlay stays hidden until a state
    // with isEnabled arrives.
    setEnabled(false);
    hideTimer_->setSingleShot(true);
    hideTimer_->setInterval(hideDelayMilliseconds);
    connect(hideTimer_, &QTimer::timeout, this, [this] { hideOverlayScroller(true); });
    connect(this, &QAbstractSlider::actionTriggered, this, &TerminalScroller::onAction);
    setScrollerStyle(ScrollerStyle::overlay);
}

void TerminalScroller::setScrollerStyle(ScrollerStyle style) {
    style_ = style;
    hideTimer_->stop();
    fade_->stop();
    ++fadeGeneration_;
    if (style == ScrollerStyle::legacy) {
        opacity_->setOpacity(1);
        show();
    } else {
        opacity_->setOpacity(0);
        hide();
    }
    // The width depends on the style, so a style change has to lay the bar out again.
    if (parentWidget()) follow(parentWidget()->rect());
}

int TerminalScroller::reservedWidth() const {
    return style_ == ScrollerStyle::legacy ? legacyWidth(*this) : 0;
}

int TerminalScroller::legacyWidth(const QWidget& widget) {
    return widget.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &widget);
}

void TerminalScroller::follow(const QRect& parentRect) {
    // Integer arithmetic from left to right: an extent of 16 gives 16 * 2 / 3 = 10 for the overlay
    // and 16 for legacy.
    const int w = legacyWidth(*this) * (style_ == ScrollerStyle::overlay ? 2 : 3) / 3;
    setGeometry(parentRect.right() - w + 1, parentRect.top(), w, parentRect.height());
}

void TerminalScroller::applyScrollerState(const ScrollerState& state) {
    updating_ = true;
    setEnabled(state.isEnabled);
    const double knob = std::clamp(state.knobProportion, 0.0, 1.0);
    // Qt sizes the slider as page / (range + page), so the page is solved from the wanted
    // proportion: a knob of 0.25 gives 2500 / 0.75 = 3333, and 3333 / 13333 is 0.25 again.
    const int page = static_cast<int>(std::lround(knob * kRange / std::max(1e-9, 1 - knob)));
    setPageStep(std::max(page, 1));
    setValue(static_cast<int>(std::lround(std::clamp(state.doubleValue, 0.0, 1.0) * kRange)));
    updating_ = false;
    if (!state.isEnabled && style_ == ScrollerStyle::overlay) hideOverlayScroller(false);
}

bool TerminalScroller::overlayVisible() const { return isVisible() && opacity_->opacity() > 0; }

void TerminalScroller::showOverlayScroller() {
    if (style_ != ScrollerStyle::overlay || !isEnabled()) return;
    hideTimer_->stop();
    fade_->stop();
    ++fadeGeneration_;
    opacity_->setOpacity(1);
    show();
    raise();
    // While the mouse button is held no hide is scheduled; the release calls this again and starts
    // the delay.
    if (!tracking_) hideTimer_->start();
}

void TerminalScroller::hideOverlayScroller(bool animated) {
    hideTimer_->stop();
    fade_->stop();
    const int generation = ++fadeGeneration_;
    if (animated && !(reducesMotion && reducesMotion())) {
        fade_->setDuration(fadeMilliseconds);
        // Starting from the current opacity avoids a jump when an earlier fade was cut short.
        fade_->setStartValue(opacity_->opacity());
        fade_->setEndValue(0.0);
        // The connection outlives a fade, so without this each fade would add another handler.
        disconnect(fade_, &QAbstractAnimation::finished, nullptr, nullptr);
        connect(fade_, &QAbstractAnimation::finished, this, [this, generation] {
            if (generation == fadeGeneration_) hide();
        });
        fade_->start();
        return;
    }
    opacity_->setOpacity(0);
    hide();
}

QRect TerminalScroller::overlayKnob() const {
    // Along the track exactly where the style puts the slider, so that the
    // knob is where a press grabs it; across, thin and at the right edge.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // At a width of 10 the knob is 6 wide at x = 2, which leaves the margin of 2 on its right.
    const int w = std::min(overlayKnobWidth, width());
    const int x = std::max(0, width() - w - overlayKnobMargin);
    return QRect(x, slider.top(), w, slider.height()).adjusted(0, overlayKnobMargin, 0, -overlayKnobMargin);
}

void TerminalScroller::paintEvent(QPaintEvent* event) {
    if (style_ == ScrollerStyle::legacy) {
        QScrollBar::paintEvent(event);
        return;
    }
    // No groove: the terminal's text shows through everywhere but the knob,
    // and through the knob too.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(128, 128, 128, overlayKnobAlpha));
    const QRectF knob = overlayKnob();
    painter.drawRoundedRect(knob, knob.width() / 2, knob.width() / 2);
}

void TerminalScroller::mousePressEvent(QMouseEvent* event) {
    // Set before showing, or the hide timer would start during the drag.
    tracking_ = true;
    showOverlayScroller();
    QScrollBar::mousePressEvent(event);
}

void TerminalScroller::mouseReleaseEvent(QMouseEvent* event) {
    QScrollBar::mouseReleaseEvent(event);
    tracking_ = false;
    showOverlayScroller();
}

void TerminalScroller::onAction(int action) {
    if (updating_) return;
    switch (action) {
        case QAbstractSlider::SliderPageStepSub:
            scrolling_.pageUp();
            break;
        case QAbstractSlider::SliderPageStepAdd:
            scrolling_.pageDown();
            break;
        case QAbstractSlider::SliderMove:
        case QAbstractSlider::SliderSingleStepSub:
        case QAbstractSlider::SliderSingleStepAdd:
            // Qt emits actionTriggered once sliderPosition has moved but before value follows, so
            // value() would still be the old place.
            scrolling_.scrollToPosition(static_cast<double>(sliderPosition()) / kRange);
            return;
        default: return;
    }
    // setSliderPosition can trigger SliderMove and re-enter onAction; the flag stops that. The
    // position is read back because the controller, not Qt's page step, decides how far a page
    // goes.
    updating_ = true;
    setSliderPosition(static_cast<int>(std::lround(scrolling_.scrollPosition() * kRange)));
    updating_ = false;
}

}  // namespace tervix::view
