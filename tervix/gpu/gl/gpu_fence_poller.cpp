#include "tervix/gpu/gl/gpu_fence_poller.h"

#include <QMetaObject>

namespace tervix {

GpuFencePoller::GpuFencePoller(Hooks hooks, std::chrono::milliseconds interval)
    : hooks_(std::move(hooks)), timer_(new QTimer) {
    timer_->setInterval(interval);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] { poll(); });
}

GpuFencePoller::~GpuFencePoller() {
    delete timer_;
    // Fences of frames still in flight are released with the context hooks
    // around them, as they were made.
    std::vector<Watched> left =
        pending_.withLock([](std::vector<Watched>& p) { return std::move(p); });
    if (left.empty()) return;
    const bool current = !hooks_.begin || hooks_.begin();
    left.clear();
    if (current && hooks_.end) hooks_.end();
}

void GpuFencePoller::watch(std::unique_ptr<GpuFence> fence, std::function<void()> onComplete) {
    pending_.withLock([&](std::vector<Watched>& p) {
        p.push_back(Watched{std::move(fence), std::move(onComplete)});
    });
    QMetaObject::invokeMethod(
        timer_,
        [timer = timer_] {
            if (!timer->isActive()) timer->start();
        },
        Qt::QueuedConnection);
}

void GpuFencePoller::poll() {
    std::vector<Watched> done;
    if (!hooks_.begin || hooks_.begin()) {
        // The fences are asked outside the lock: a watch from the render
        // thread never waits for the GPU driver.
        std::vector<Watched> asked =
            pending_.withLock([](std::vector<Watched>& p) { return std::move(p); });
        // In order: a later frame never completes before an earlier one.
        std::size_t finished = 0;
        while (finished < asked.size() && asked[finished].fence->signaled())
            ++finished;
        for (std::size_t i = 0; i < finished; ++i) {
            asked[i].fence.reset();
            done.push_back(std::move(asked[i]));
        }
        asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(finished));
        pending_.withLock([&](std::vector<Watched>& p) {
            for (Watched& w : p)
                asked.push_back(std::move(w));
            p = std::move(asked);
        });
        if (hooks_.end) hooks_.end();
    }
    if (pendingCount() == 0) timer_->stop();
    for (Watched& w : done)
        if (w.onComplete) w.onComplete();
}

std::size_t GpuFencePoller::pendingCount() const {
    return pending_.withLock([](const std::vector<Watched>& p) { return p.size(); });
}

}  // namespace tervix
