#include "app/qt/widgets/double_click_guard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "tervix/view/input/click_chain.h"

namespace app {
namespace {

// The widget a press in `window` goes to, as the window hands it on: a
// mouse grabber, else an open popup (which takes every press while it is
// open), else the child under the pointer.
QWidget* widgetUnder(QWindow& window, const QMouseEvent& mouse) {
    if (QWidget* grabber = QWidget::mouseGrabber()) return grabber;
    if (QWidget* popup = QApplication::activePopupWidget()) {
        QWidget* child = popup->childAt(popup->mapFromGlobal(mouse.globalPosition().toPoint()));
        return child ? child : popup;
    }
    QWidget* top = QWidget::find(window.winId());
    if (!top) return nullptr;
    QWidget* child = top->childAt(mouse.position().toPoint());
    return child ? child : top;
}

// What the chain's first press hit, and where it lay then.
class FirstTarget {
  public:
    void take(QWidget* widget) {
        widget_ = widget;
        was_ = widget != nullptr;
        at_ = widget ? widget->mapToGlobal(QPoint(0, 0)) : QPoint();
    }
    // The same widget, alive and in the same place: a widget the first
    // click deleted, another one or the same one moved is not.
    bool is(const QWidget* now) const {
        if (!now) return !was_;
        return now == widget_ && now->mapToGlobal(QPoint(0, 0)) == at_;
    }

  private:
    QPointer<QWidget> widget_;
    bool was_ = false;
    QPoint at_;
};

// Reads the window system's mouse events before any widget does: the
// second press of a double click comes as a press marked as such and a
// double-click event, which widgets take for a press.
class DoubleClickGuard : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
            return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || !event->spontaneous()) return false;
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        switch (type) {
            case QEvent::MouseButtonPress: {
                QWidget* now = widgetUnder(*window, mouse);
                if (chain_.follow(mouse) == 1) {
                    first_.take(now);
                    dropping_ = false;
                    return false;
                }
                // A press of the chain that would reach anything but what its
                // first press hit gets nothing through: its press, its moves
                // and its release go.
                dropping_ = !first_.is(now);
                return dropping_;
            }
            case QEvent::MouseButtonDblClick:
                return dropping_;
            case QEvent::MouseMove:
                return dropping_ && mouse.buttons() != Qt::NoButton;
            default: {
                const bool drop = dropping_;
                if (mouse.buttons() == Qt::NoButton) dropping_ = false;
                return drop;
            }
        }
    }

  private:
    tervix::view::ClickChain chain_;
    FirstTarget first_;
    bool dropping_ = false;
};

}  // namespace

void installDoubleClickGuard() {
    static QPointer<DoubleClickGuard> guard;
    if (guard || !qApp) return;
    guard = new DoubleClickGuard(qApp);
    qApp->installEventFilter(guard);
}

}  // namespace app
