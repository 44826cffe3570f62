#include "app/qt/shell/activation_return.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace app {

ActivationReturn::ActivationReturn(QWidget& main) : QObject(&main), main_(main) { qApp->installEventFilter(this); }

bool ActivationReturn::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowActivate:
            if (QApplication::activeWindow()) active_ = QApplication::activeWindow();
            break;
        case QEvent::WindowDeactivate:
            // Qt takes the activation from a window as it starts to hide it,
            // before the hide event; any other loss (to another program, to
            // another window of the app) hands nothing back.
            if (active_ && watched == active_.data() && !active_->isHidden()) active_ = nullptr;
            break;
        case QEvent::Hide:
            // Closed by the app or the person, not minimised by the desktop.
            if (event->spontaneous() || !active_ || watched != active_.data()) break;
            handBack(*active_);
            active_ = nullptr;
            break;
        default: break;
    }
    return false;
}

void ActivationReturn::handBack(const QWidget& closed) {
    if (&closed == &main_ || closed.windowType() == Qt::Popup || closed.windowType() == Qt::ToolTip) return;
    QWidget* back = closed.parentWidget() ? closed.parentWidget()->window() : nullptr;
    if (!back || !back->isVisible()) back = &main_;
    if (back->isVisible() && !QApplication::activeWindow()) back->activateWindow();
}

}  // namespace app
