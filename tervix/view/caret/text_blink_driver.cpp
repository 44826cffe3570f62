/*
 * Drives a TextBlink from Qt, with a repeating 700 ms timer for its ticks and the application's
 * state changes between setup and stop.
 */
#include "tervix/view/caret/text_blink_driver.h"

#include <QGuiApplication>

#include "tervix/view/caret/text_blink.h"

namespace tervix {

// The blink is held by reference and must outlive the driver's timer and signal connection, since
// both call into it.
TextBlinkDriver::TextBlinkDriver(TextBlink& blink, QObject* parent)
    : QObject(parent), blink_(blink) {
    timer_.setInterval(700);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { blink_.tick(); });
}

TextBlinkDriver::~TextBlinkDriver() { disconnect(applicationState_); }

void TextBlinkDriver::setup() {
    // A second connection would deliver each state change twice.
    if (!applicationState_) {
        applicationState_ = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                    [this](Qt::ApplicationState state) {
                                        blink_.setApplicationActive(state == Qt::ApplicationActive);
                                    });
    }
    blink_.setup(QGuiApplication::applicationState() == Qt::ApplicationActive);
}

void TextBlinkDriver::stop() {
    disconnect(applicationState_);
    applicationState_ = {};
    blink_.stop();
}

void TextBlinkDriver::startTimer() { timer_.start(); }

void TextBlinkDriver::stopTimer() { timer_.stop(); }

}  // namespace tervix
