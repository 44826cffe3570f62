/*
 * Tracks one widget's on-screen state by filtering the events of its top-level window and calling
 * back when the computed answer flips. The constructor, the event filter and each rewatch all end
 * in the same comparison with the last answer, so repeats are dropped.
 */
#include "tervix/view/driver/window_visibility.h"

#include <QEvent>

namespace tervix {

WindowVisibility::WindowVisibility(QWidget& widget, Changed changed)
    : widget_(widget), changed_(std::move(changed)) {
    // Seeded before rewatch(), whose report() then finds no change and leaves the callback
    // uncalled during construction.
    last_ = visible();
    rewatch();
}

WindowVisibility::~WindowVisibility() {
    if (window_) window_->removeEventFilter(this);
}

void WindowVisibility::rewatch() {
    QWidget* window = widget_.window();
    if (window != window_) {
        if (window_) window_->removeEventFilter(this);
        window_ = window;
        if (window_ && window_ != &widget_) window_->installEventFilter(this);
    }
    report();
}

bool WindowVisibility::visible() const {
    const QWidget* window = widget_.window();
    return widget_.isVisible() && window && window->isVisible() && !window->isMinimized();
}

bool WindowVisibility::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            report();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowVisibility::report() {
    const bool now = visible();
    if (now == last_) return;
    last_ = now;
    if (changed_) changed_(now);
}

}  // namespace tervix
