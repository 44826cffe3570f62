/*
 * Turns a mouse drag into calls of grow_, with the translation measured from the press and not
 * from the previous move; a press and release without a drag calls nothing.
 */
#include "app/qt/panes/pane_resize_grip.h"

#include <QMouseEvent>

namespace app {

PaneResizeGrip::PaneResizeGrip(std::function<void(QPointF, bool)> grow, QWidget* parent)
    : QWidget(parent), grow_(std::move(grow)) {
    setFixedSize(kSize, kSize);
    setToolTip(QStringLiteral("Resize"));
    setCursor(Qt::SizeFDiagCursor);
}

void PaneResizeGrip::mousePressEvent(QMouseEvent* event) {
    // Screen coordinates keep the translation right even if the grip itself moves as the pane
    // grows.
    start_ = event->globalPosition();
    moving_ = false;
}

// A drag starts at a distance of one point.
void PaneResizeGrip::mouseMoveEvent(QMouseEvent* event) {
    const QPointF d = event->globalPosition() - start_;
    if (moving_ || d.manhattanLength() >= 1) {
        moving_ = true;
        grow_(d, false);
    }
}

void PaneResizeGrip::mouseReleaseEvent(QMouseEvent* event) {
    if (moving_) grow_(event->globalPosition() - start_, true);
    moving_ = false;
}

}  // namespace app
