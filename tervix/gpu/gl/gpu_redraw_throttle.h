// A redraw asked for by a frame that could not be drawn while no other frame
// was in flight (so no completion will ask for one): at most one request is
// outstanding, delivered on the main thread an interval later, so a surface
// that keeps refusing frames is retried at a bounded rate instead of a spin.
//
// Any thread may request; the instance lives and dies on the main thread.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

#include "tervix/core/threads/locked.h"

namespace tervix {

class GpuRedrawThrottle {
  public:
    static constexpr std::chrono::milliseconds defaultInterval{50};

    explicit GpuRedrawThrottle(std::chrono::milliseconds interval = defaultInterval);
    ~GpuRedrawThrottle();
    GpuRedrawThrottle(const GpuRedrawThrottle&) = delete;
    GpuRedrawThrottle& operator=(const GpuRedrawThrottle&) = delete;

    // Calls `redraw` on the main thread after the interval, unless a
    // request is outstanding already (that one is delivered instead).
    void request(std::function<void()> redraw);
    bool isScheduled() const {
        return scheduled_->withLock([](bool scheduled) { return scheduled; });
    }

  private:
    std::chrono::milliseconds interval_;
    QObject* context_;
    std::shared_ptr<Locked<bool>> scheduled_;
};

}  // namespace tervix
