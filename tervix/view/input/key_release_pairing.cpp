/*
 * Holds at most one key release in `held_` behind a single-shot timer; a press, another release,
 * the timer or an outside call settles it by delivering or dropping it.
 */
#include "tervix/view/input/key_release_pairing.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>

namespace tervix::view {

KeyReleasePairing::KeyReleasePairing(std::function<void(const KeyPress&)> deliverRelease,
                                     QObject* parent)
    : QObject(parent), deliverRelease_(std::move(deliverRelease)), timer_(new QTimer(this)),
      pairs_(QGuiApplication::platformName() == QLatin1String("xcb")) {
    timer_->setSingleShot(true);
    timer_->setInterval(pairingWindowMilliseconds);
    connect(timer_, &QTimer::timeout, this, [this] { flush(); });
}

void KeyReleasePairing::release(const QKeyEvent& event, const KeyPress& press) {
    // Empties the single slot first, so releases reach the callback in the order they came.
    flush();
    // Without a time or a physical key nothing can pair with it.
    if (!pairs_ || event.timestamp() == 0 || event.nativeScanCode() == 0) {
        deliverRelease_(press);
        return;
    }
    held_ = Held{press, event.timestamp(), event.nativeScanCode()};
    timer_->start();
}

bool KeyReleasePairing::pressRepeatsHeldRelease(const QKeyEvent& event) {
    if (!held_) return false;
    if (held_->scanCode == event.nativeScanCode() && held_->timestamp == event.timestamp()) {
        drop();
        return true;
    }
    flush();
    return false;
}

void KeyReleasePairing::flush() {
    timer_->stop();
    if (!held_) return;
    // The press is moved out and the slot emptied before the callback runs, so a callback that
    // comes back into this object finds nothing held and cannot deliver the release twice.
    const KeyPress press = std::move(held_->press);
    held_.reset();
    deliverRelease_(press);
}

void KeyReleasePairing::drop() {
    timer_->stop();
    held_.reset();
}

}  // namespace tervix::view
