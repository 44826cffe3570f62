/*
 * Cuts a main-thread wait into slices of at most one millisecond and polls the fences between
 * them; with no poller, no application or another thread, it waits in one go.
 */
#include "tervix/gpu/gl/gpu_fence_polling_clock.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace tervix {

bool GpuFencePollingClock::waitUntil(TimePoint deadline, const std::function<bool()>& ready) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!poller_ || !app || QThread::currentThread() != app->thread())
        return steady_.waitUntil(deadline, ready);
    for (;;) {
        const TimePoint slice = std::min(deadline, now() + std::chrono::milliseconds(1));
        if (steady_.waitUntil(slice, ready)) return true;
        // Tested after the slice, so readiness is still checked when the deadline has already
        // passed.
        if (now() >= deadline) return false;
        // Completions signal the slot; the clock's lock is not held here.
        poller_->poll();
    }
}

}  // namespace tervix
