/*
 * Runs a callback on a detached thread, folding signals into frames. signal() marks a frame
 * pending under the control lock and raises a wake count; run() sleeps on that count, clears the
 * mark and draws under the frame lock. start() does nothing once a thread is recorded, and
 * invalidate() is final: it sets `stopped`, wakes the thread so that it can leave, and lets a
 * frame in progress finish.
 */
#include "tervix/core/frame/render_loop.h"

#include <pthread.h>

#include <condition_variable>

namespace tervix {

void RenderLoop::Shared::post() {
    {
        std::lock_guard lock(wakeMutex);
        ++wakeCount;
    }
    wake.notify_one();
}

void RenderLoop::Shared::waitForWake() {
    std::unique_lock lock(wakeMutex);
    // The count remembers posts made while nobody is waiting, and the predicate absorbs spurious
    // wake-ups.
    wake.wait(lock, [&] { return wakeCount > 0; });
    --wakeCount;
}

RenderLoop::RenderLoop(std::function<void()> onRender) : shared_(std::make_shared<Shared>()) {
    shared_->onRender = std::move(onRender);
}

RenderLoop::~RenderLoop() { invalidate(); }

void RenderLoop::start() {
    const bool startIt = shared_->control.withLock([](ControlState& state) {
        return !state.thread && !state.stopped;
    });
    if (!startIt) return;
    std::thread thread([shared = shared_] { run(shared); });
    const std::thread::id id = thread.get_id();
    pthread_setname_np(thread.native_handle(), "tervix-render");
    // Recorded before the thread can look: it waits for a wake first, and
    // only invalidate() or signal() wake it, both after this.
    shared_->control.withLock([&](ControlState& state) { state.thread = id; });
    // It ends by itself at its next check after invalidate(); nobody joins.
    thread.detach();
}

void RenderLoop::signal() {
    const bool wake = shared_->control.withLock([](ControlState& state) {
        ++state.counters.signalCalls;
        if (state.stopped) return false;
        // Only the call that sets the mark posts a wake: three signals before the thread looks
        // count as 3 calls, 2 coalesced and 1 frame.
        if (state.pending) {
            ++state.counters.coalesced;
            return false;
        }
        state.pending = true;
        return true;
    });
    if (wake) shared_->post();
}

void RenderLoop::invalidate() {
    bool onRenderThread = false;
    const bool stopNow = shared_->control.withLock([&](ControlState& state) {
        if (state.stopped) return false;
        state.pending = false;
        state.stopped = true;
        onRenderThread = state.thread == std::this_thread::get_id();
        return true;
    });
    if (!stopNow) return;
    shared_->post();
    // When onRender() itself calls this, run() already holds the frame lock on this thread, and
    // locking it again would deadlock.
    if (!onRenderThread) {
        // Waits for a frame in progress; none starts after this, since the
        // loop checks `stopped` under the frame lock.
        std::lock_guard wait(shared_->frameLock);
    }
    shared_->control.withLock([](ControlState& state) { state.thread.reset(); });
}

bool RenderLoop::isRunning() const {
    return shared_->control.withLock(
        [](const ControlState& state) { return state.thread.has_value() && !state.stopped; });
}

RenderLoopCounters RenderLoop::counters() const {
    return shared_->control.withLock([](const ControlState& state) { return state.counters; });
}

void RenderLoop::resetCounters() {
    shared_->control.withLock([](ControlState& state) { state.counters = RenderLoopCounters{}; });
}

std::mutex& RenderLoop::frameLock() { return shared_->frameLock; }

void RenderLoop::run(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        shared->waitForWake();
        const bool stopped = shared->control.withLock([](ControlState& state) {
            if (state.stopped) return true;
            if (state.pending) {
                // Cleared before drawing, so a signal during onRender() marks and posts again
                // instead of being folded into the frame under way.
                state.pending = false;
                ++state.counters.frames;
            }
            return false;
        });
        if (stopped) return;
        std::lock_guard frame(shared->frameLock);
        // invalidate() may have run while this thread waited for the frame lock, so the check
        // above is not enough.
        if (shared->control.withLock([](const ControlState& state) { return state.stopped; }))
            return;
        shared->onRender();
    }
}

}  // namespace tervix
