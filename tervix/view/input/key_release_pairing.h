// X11 repeats a held key as a release and a press carrying the same time.
// Qt marks such a pair as auto-repeat only when the press is already queued
// behind the release; when it arrives a moment later (a busy machine), the
// release would read as the key going up. So on X11 a release waits a
// moment: a press of the same key with the same time makes it a repeat and
// the release is dropped; anything else delivers it.
//
// Main thread.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

#include "tervix/view/input/key_press.h"

class QKeyEvent;
class QTimer;

namespace tervix::view {

class KeyReleasePairing : public QObject {
  public:
    // `deliverRelease` gets each release that turned out to be real.
    KeyReleasePairing(std::function<void(const KeyPress&)> deliverRelease, QObject* parent);

    // A key went up (not a modifier, and not a pair Qt already saw): held
    // back where it may pair, else delivered at once. A held release is
    // delivered first.
    void release(const QKeyEvent& event, const KeyPress& press);
    // A key went down: true when it repeats the held release (which is then
    // dropped); otherwise a held release is delivered first.
    bool pressRepeatsHeldRelease(const QKeyEvent& event);
    // Delivers a held release now (focus leaving, a modifier changing).
    void flush();
    // Forgets a held release (the view is going away).
    void drop();

    // Long enough for the paired press to be read after the release, far
    // shorter than a key-up a person could notice.
    static constexpr int pairingWindowMilliseconds = 30;

  private:
    struct Held {
        KeyPress press;
        std::uint64_t timestamp = 0;
        std::uint32_t scanCode = 0;
    };

    std::function<void(const KeyPress&)> deliverRelease_;
    QTimer* timer_;
    std::optional<Held> held_;
    // Only X11 repeats keys as pairs.
    bool pairs_;
};

}  // namespace tervix::view
