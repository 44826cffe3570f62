/*
 * Works out hover from the cursor's position at paint time, and arranges one later repaint where
 * Qt would send no Leave. drawn() sets or removes an event filter on the window, and the filter's
 * first move or leave event removes it and asks for the repaint, which calls drawn() again.
 */
#include "app/qt/widgets/resting_pointer.h"

#include <QCursor>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace app {

bool pointerRestsOn(const QWidget& widget) {
    if (!widget.isVisible()) return false;
    QWidget* window = widget.window();
    // The pointer over another window (a dialog over this one) or none: the
    // window is told when the pointer comes and goes.
    if (!window->underMouse()) return false;
    const QPoint at = window->mapFromGlobal(QCursor::pos());
    if (!window->rect().contains(at)) return false;
    // childAt() gives the topmost child there, so a widget covered by another one is not matched.
    const QWidget* top = window->childAt(at);
    return top == &widget || widget.isAncestorOf(top);
}

RestingHover::RestingHover(QWidget& widget) : QObject(&widget), widget_(widget) {}

bool RestingHover::drawn() {
    const bool hovered = pointerRestsOn(widget_);
    // Where Qt already knows of the hover, its own Leave will do, and any earlier watch ends.
    watch(hovered && !widget_.underMouse() ? widget_.window()->windowHandle() : nullptr);
    return hovered;
}

void RestingHover::watch(QWindow* window) {
    if (watched_ == window) return;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = window;
    if (window) window->installEventFilter(this);
}

bool RestingHover::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave) {
        watch(nullptr);
        widget_.update();
    }
    return false;
}

}  // namespace app
