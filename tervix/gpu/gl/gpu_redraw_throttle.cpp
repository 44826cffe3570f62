/*
 * Turns a burst of redraw requests into one delayed call: the first request sets a shared flag and
 * queues a hop to the context object's thread, where a timer starts, and later requests are
 * dropped until that timer fires.
 */
#include "tervix/gpu/gl/gpu_redraw_throttle.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

namespace tervix {

GpuRedrawThrottle::GpuRedrawThrottle(std::chrono::milliseconds interval)
    : interval_(interval),
      context_(new QObject),
      scheduled_(std::make_shared<Locked<bool>>(false)) {}

// Pending deliveries die with their context object.
GpuRedrawThrottle::~GpuRedrawThrottle() {
    delete context_;
}

void GpuRedrawThrottle::request(std::function<void()> redraw) {
    if (!redraw) return;
    const bool first =
        scheduled_->withLock([](bool& scheduled) { return !std::exchange(scheduled, true); });
    if (!first) return;
    QObject* context = context_;
    const auto interval = interval_;
    QMetaObject::invokeMethod(
        context,
        [context, interval, scheduled = scheduled_, redraw = std::move(redraw)] {
            QTimer::singleShot(interval, context, [scheduled, redraw] {
                // Cleared before the call, so that a redraw that is refused once more can make the
                // next request from inside it.
                scheduled->withLock([](bool& s) { s = false; });
                redraw();
            });
        },
        Qt::QueuedConnection);
}

}  // namespace tervix
