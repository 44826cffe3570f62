// When a window of the app that has the keyboard closes (Settings, About, a
// confirmation, a dialog of Settings), the window it was opened from becomes
// the active one again: its parent's window, or the main window for a window
// of its own such as Settings. A window manager usually does this, but not
// every desktop has one that does; without, the display hands the keys to
// whatever lies under the pointer and the app has no active window: the
// caret turns hollow and the window's shortcuts are not seen.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace app {

class ActivationReturn : public QObject {
    Q_OBJECT
  public:
    // Watches every window of the application while `main` lives.
    explicit ActivationReturn(QWidget& main);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void handBack(const QWidget& closed);

    QWidget& main_;
    // The window that has the keyboard, until it loses it other than by
    // closing.
    QPointer<QWidget> active_;
};

}  // namespace app
