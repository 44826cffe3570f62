#include "app/qt/widgets/resting_pointer.h"

#include <QCursor>
#include <QWidget>

namespace app {

bool pointerRestsOn(const QWidget& widget) {
    if (!widget.isVisible()) return false;
    QWidget* window = widget.window();
    // The pointer over another window (a dialog over this one) or none: the
    // window is told when the pointer comes and goes.
    if (!window->underMouse()) return false;
    const QPoint at = window->mapFromGlobal(QCursor::pos());
    if (!window->rect().contains(at)) return false;
    const QWidget* top = window->childAt(at);
    return top == &widget || widget.isAncestorOf(top);
}

}  // namespace app
