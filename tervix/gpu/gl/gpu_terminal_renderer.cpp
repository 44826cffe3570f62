/*
 * Draws at most one prepared snapshot per render() call and hands the frame's end to a completion
 * that can outlive the renderer. A call takes the single slot, consumes the snapshot, acquires a
 * drawable, encodes, presents and registers the fence; once the slot is taken, each exit either
 * gives it back or leaves that to completeFrame(). A skipped frame sets pendingRedraw, and whoever
 * exchanges it to false asks for the redraw, so one skip is not answered twice. Completions go
 * through Shared, whose lock and flag tell whether the renderer's members still exist.
 */
#include "tervix/gpu/gl/gpu_terminal_renderer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <thread>

#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/gpu/gpu_profiling.h"
#include "tervix/gpu/renderer_caches.h"

namespace tervix {

// What a frame's completion touches: never the renderer itself, which may
// be gone by the time the GPU is done.
struct GpuTerminalRenderer::Shared {
    // The raw pointers here and below lead into the renderer and may be followed only with alive
    // locked and rendererAlive true.
    FrameSemaphore* semaphore;
    GpuBufferRecycler* recycler;
    std::shared_ptr<GpuRedrawState> redrawState;
    std::function<void()> framePresented;
    std::atomic<std::size_t>* inFlight;
    std::mutex alive;
    bool rendererAlive = true;
};

// Members are initialised in declaration order: clock_ reads the poller from the argument before
// parts_ moves it away, and the later members read parts_ instead.
GpuTerminalRenderer::GpuTerminalRenderer(GpuTerminalRendererParts parts)
    : clock_(parts.fencePoller),
      parts_(std::move(parts)),
      redrawState_(std::make_shared<GpuRedrawState>()),
      cursorBlinkController_(
          std::make_unique<GpuCursorBlinkController>(redrawState_, parts_.cursorBlinkInterval)),
      redrawThrottle_(parts_.redrawThrottle),
      bufferPool_(*parts_.bufferFactory) {
    shared_ = std::make_shared<Shared>();
    shared_->semaphore = &frameSemaphore_;
    shared_->recycler = &bufferPool_.recycler();
    shared_->redrawState = redrawState_;
    shared_->framePresented = parts_.framePresented;
    shared_->inFlight = &inFlight_;
}

GpuTerminalRenderer::~GpuTerminalRenderer() {
    // Waits for a completion that is using the renderer's members, then turns later ones away
    // before those members are destroyed.
    std::lock_guard guard(shared_->alive);
    shared_->rendererAlive = false;
}

void GpuTerminalRenderer::setRedrawCallback(std::function<void()> callback) {
    redrawState_->configureCallback(std::move(callback));
}

void GpuTerminalRenderer::resetCursorBlink() {
    cursorBlinkController_->resetAfterInput();
}

void GpuTerminalRenderer::setPreparedSnapshot(std::optional<PreparedSnapshot> prepared) {
    prepared_ = std::move(prepared);
}

bool GpuTerminalRenderer::hasPreparedSnapshot() const {
    return prepared_.has_value();
}

int GpuTerminalRenderer::completedRenderCount() const {
    std::lock_guard guard(redrawLock_);
    return completedRenderCount_;
}

GpuProfileCounters GpuTerminalRenderer::totalProfileCounters() const {
    std::lock_guard guard(redrawLock_);
    return totalProfileCounters_;
}

void GpuTerminalRenderer::resetRenderCounters() {
    std::lock_guard guard(redrawLock_);
    completedRenderCount_ = 0;
    totalProfileCounters_ = GpuProfileCounters{};
    // A frame being encoded during the reset has read the old number, say 3, finds 4 afterwards
    // and leaves its counts out of the fresh totals.
    ++profileResetGeneration_;
}

QImage GpuTerminalRenderer::lastRenderedImage() const {
    std::lock_guard guard(redrawLock_);
    return lastRenderedImage_;
}

void GpuTerminalRenderer::markSkipped() {
    // Set before the count is read: a completion lowers the count first and takes the flag
    // afterwards, so one still counted here will find the flag.
    redrawState_->state.withLock([](GpuRedrawState::State& s) { s.pendingRedraw = true; });
    if (inFlight_.load() > 0) return;
    // Nothing in flight will complete and ask: ask here, at a bounded rate.
    std::weak_ptr<GpuRedrawState> weak = redrawState_;
    redrawThrottle_.request([weak] {
        const std::shared_ptr<GpuRedrawState> state = weak.lock();
        if (!state) return;
        const bool pending = state->state.withLock(
            [](GpuRedrawState::State& s) { return std::exchange(s.pendingRedraw, false); });
        // Asked outside the state lock, and only if no completion has taken the flag during the
        // interval.
        if (pending) state->requestRedraw();
    });
}

void GpuTerminalRenderer::updateCursorBlinkTimer(bool shouldBlink) {
    const bool changed = redrawState_->state.withLock([&](GpuRedrawState::State& s) {
        if (s.cursorBlinkWanted == shouldBlink) return false;
        s.cursorBlinkWanted = shouldBlink;
        // A cursor that stops blinking in its off phase would otherwise stay invisible.
        if (!shouldBlink) s.cursorBlinkOn = true;
        return true;
    });
    if (!changed) return;
    // The controller lives on the main thread; it checks that the request
    // still stands when it gets there.
    GpuCursorBlinkController* controller = cursorBlinkController_.get();
    std::weak_ptr<Shared> weak = shared_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, controller, shouldBlink] {
            const std::shared_ptr<Shared> shared = weak.lock();
            if (!shared) return;
            std::lock_guard guard(shared->alive);
            if (shared->rendererAlive) controller->apply(shouldBlink);
        },
        Qt::QueuedConnection);
}

void GpuTerminalRenderer::completeFrame(const std::shared_ptr<Shared>& shared,
                                        std::optional<std::uint64_t> batch) {
    {
        // A renderer released with a frame still on the GPU took its pool
        // and slot with it; the view may still want the redraw.
        std::lock_guard guard(shared->alive);
        if (shared->rendererAlive) {
            if (batch) shared->recycler->complete(*batch);
            --*shared->inFlight;
            // Signalled last, so that the next frame finds the buffers returned and the count
            // lowered.
            shared->semaphore->signal();
        }
    }
    // Called with the lock released: a callback that destroys the renderer would otherwise block
    // on alive in its destructor.
    if (shared->framePresented) shared->framePresented();
    const bool pending = shared->redrawState->state.withLock(
        [](GpuRedrawState::State& s) { return std::exchange(s.pendingRedraw, false); });
    if (pending) shared->redrawState->requestRedraw();
}

void GpuTerminalRenderer::render() {
    const gpu::RendererSignpost drawSignpost("Metal.Draw");
    const gpu::ScopedProfilingInterval drawInterval(ProfilingEvent::frameDraw);
    // The deadline is already now, so this takes the slot if it is free and does not wait for it.
    if (!frameSemaphore_.waitUntil(clock_.now())) {
        // The frame in flight will ask for the redraw when it completes.
        redrawState_->state.withLock([](GpuRedrawState::State& s) { s.pendingRedraw = true; });
        return;
    }
    if (!prepared_) {
        frameSemaphore_.signal();
        return;
    }
    // Each prepared snapshot is drawn at most once.
    const PreparedSnapshot prepared = std::move(*prepared_);
    // Moving out leaves the optional engaged; without the reset hasPreparedSnapshot() would stay
    // true.
    prepared_.reset();

    const std::optional<GpuDrawableFrame> frame = [&] {
        const gpu::RendererSignpost signpost("Metal.CurrentDrawable");
        const gpu::ScopedProfilingInterval interval(ProfilingEvent::metalDrawable);
        return parts_.surface->acquireDrawableFrame();
    }();
    // The snapshot is already consumed here, so the redraw asked for needs a newly prepared one.
    if (!frame) {
        frameSemaphore_.signal();
        markSkipped();
        return;
    }

    const TerminalSnapshot& snapshot = *prepared.snapshot;
    const CursorStyle style = snapshot.cursorStyle;
    const bool blinkingStyle = style == CursorStyle::blinkBlock ||
                               style == CursorStyle::blinkUnderline ||
                               style == CursorStyle::blinkBar;
    updateCursorBlinkTimer(blinkingStyle && snapshot.cursor && !snapshot.cursor->hidden &&
                           prepared.context.cursorHasFocus);

    bufferPool_.beginFrame();
    const GpuEncodeInputs inputs{prepared, *frame, bufferPool_, redrawState_->cursorBlinkOn()};
    const std::uint64_t profileGeneration = [&] {
        std::lock_guard guard(redrawLock_);
        return profileResetGeneration_;
    }();
    const bool encoded = parts_.encoder->encode(inputs);
    const GpuProfileCounters built = parts_.encoder->takeProfileCounters();
    {
        std::lock_guard guard(redrawLock_);
        // Counts of a failed encode are added too, as this comes before the check of encoded.
        if (profileGeneration == profileResetGeneration_)
            gpu::addProfileCounters(totalProfileCounters_, built);
    }
    if (!encoded) {
        parts_.surface->discardDrawableFrame(*frame);
        bufferPool_.beginFrame();
        frameSemaphore_.signal();
        markSkipped();
        return;
    }

    gpu::RendererSignpost commitSignpost("Metal.Commit");
    QImage captured;
    if (capturesRenderedImage_) captured = parts_.surface->readDrawableFrame(*frame);
    {
        std::lock_guard guard(redrawLock_);
        ++completedRenderCount_;
        if (capturesRenderedImage_) lastRenderedImage_ = captured;
    }
    // Raised before the fence is watched, since the completion lowers it and an unsigned count
    // would wrap below 0.
    ++inFlight_;
    std::unique_ptr<GpuFence> fence = parts_.surface->presentDrawableFrame(*frame);
    const std::optional<std::uint64_t> batch = bufferPool_.commitFrame();
    // Without a fence there is nothing to wait for: the frame completes here, and the slot is free
    // when render() returns.
    if (!fence) {
        completeFrame(shared_, batch);
        return;
    }
    // Shared with the completion, which may run after this call has returned.
    auto completed = std::make_shared<bool>(false);
    parts_.fencePoller->watch(std::move(fence), [shared = shared_, batch, completed] {
        completeFrame(shared, batch);
        *completed = true;
    });
    // The poller asks the fence with a context of its own current; waiting
    // is for the main thread (the self-test), where that context lives.
    while (waitForCompletionAfterCommit_ && !*completed) {
        parts_.fencePoller->poll();
        if (!*completed) std::this_thread::yield();
    }
}

}  // namespace tervix
