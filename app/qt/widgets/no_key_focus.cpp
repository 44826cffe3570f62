#include "app/qt/widgets/no_key_focus.h"

#include <QChildEvent>
#include <QEvent>
#include <QWidget>

namespace app {
namespace {

// Watches each widget of the chrome for children that come later: a widget
// made after the first pass is polished before it is shown, and its parent
// hears of it then, after the widget's own constructor set its policy.
class NoKeyFocus : public QObject {
  public:
    using QObject::QObject;

    void cover(QWidget& widget) {
        if (widget.isWindow()) return;
        // A text field is typed into; what is inside it stays its own.
        if (!widget.testAttribute(Qt::WA_InputMethodEnabled)) {
            widget.setFocusPolicy(Qt::NoFocus);
            widget.installEventFilter(this);
            for (QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) cover(*child);
        }
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ChildPolished)
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) cover(*child);
        return false;
    }
};

}  // namespace

void takeNoKeyFocus(QWidget& chrome) {
    auto* watch = new NoKeyFocus(&chrome);
    watch->cover(chrome);
}

}  // namespace app
