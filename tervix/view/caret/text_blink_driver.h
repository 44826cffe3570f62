// The Qt side of text blink: the repeating 0.7 s timer (firing also while
// a mouse button is held, as any Qt timer does) and the application's
// active state, fed to a TextBlink. The view forwards its blink host's
// timer calls here.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>

namespace tervix {

class TextBlink;

class TextBlinkDriver : public QObject {
    Q_OBJECT

  public:
    TextBlinkDriver(TextBlink& blink, QObject* parent = nullptr);
    ~TextBlinkDriver() override;

    // The view entered a window: follow the application's state.
    void setup();
    // The view left its window or shuts down.
    void stop();

    void startTimer();
    void stopTimer();
    bool timerActive() const { return timer_.isActive(); }

  private:
    TextBlink& blink_;
    QTimer timer_;
    QMetaObject::Connection applicationState_;
};

}  // namespace tervix
