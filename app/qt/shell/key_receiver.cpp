/*
 * Climbs from the focus widget, or the active window, through its parents until one has the
 * watched object's address.
 */
#include "app/qt/shell/key_receiver.h"

#include <QApplication>
#include <QWidget>

namespace app {

QWidget* liveKeyReceiver(const QObject* watched) {
    QWidget* first = QApplication::focusWidget();
    if (!first) first = QApplication::activeWindow();
    for (QWidget* w = first; w; w = w->parentWidget())
        if (static_cast<const QObject*>(w) == watched) return w;
    return nullptr;
}

}  // namespace app
