// Whether the person is at this computer: keyboard, mouse or scroll wheel
// used in the last 120 seconds. The desktop's idle time answers on the
// session bus (GNOME's idle monitor, else the freedesktop screen saver);
// without either, only input to this app's own windows counts.
#pragma once

#include <QElapsedTimer>
#include <QObject>

namespace app {

class UserPresence : public QObject {
  public:
    static constexpr qint64 kAwayAfterMs = 120000;

    UserPresence();
    ~UserPresence() override;
    bool atComputer() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QElapsedTimer lastInput_;
};

}  // namespace app
