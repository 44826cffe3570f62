/*
 * Counts the presses of a multi-click, comparing each with the one before by button, time and
 * distance along each axis.
 */
#include "tervix/view/input/click_chain.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

#include <cstdlib>

namespace tervix::view {

int ClickChain::follow(const QMouseEvent& press) {
    const QStyleHints& hints = *QGuiApplication::styleHints();
    const QPoint at = press.globalPosition().toPoint();
    const bool continues =
        count_ > 0 && press.button() == button_ && press.timestamp() >= time_ &&
        press.timestamp() - time_ < static_cast<unsigned long>(hints.mouseDoubleClickInterval()) &&
        std::abs(at.x() - at_.x()) <= hints.mouseDoubleClickDistance() &&
        std::abs(at.y() - at_.y()) <= hints.mouseDoubleClickDistance();
    // With a 400 ms interval, presses at 0, 300 and 600 ms count 1, 2, 3; one at 1000 starts again
    // at 1.
    count_ = continues ? count_ + 1 : 1;
    button_ = press.button();
    time_ = press.timestamp();
    at_ = at;
    return count_;
}

}  // namespace tervix::view
