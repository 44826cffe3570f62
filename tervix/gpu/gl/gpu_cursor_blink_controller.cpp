/*
 * Runs the caret's blink as a timer that exists only between apply(true) and shutdown. The phase
 * and the wanted flag live in the shared redraw state, so each step here takes its lock briefly
 * and asks for a redraw only after letting go.
 */
#include "tervix/gpu/gl/gpu_cursor_blink_controller.h"

namespace tervix {

GpuCursorBlinkController::GpuCursorBlinkController(std::shared_ptr<GpuRedrawState> redrawState,
                                                   std::chrono::milliseconds interval)
    : redrawState_(std::move(redrawState)),
      interval_(interval),
      lifetime_(std::make_shared<Lifetime>(true)) {}

GpuCursorBlinkController::~GpuCursorBlinkController() {
    // The timer is not deleted here; its next tick sees the cleared flag and disposes of it.
    lifetime_->withLock([](bool& active) { active = false; });
}

void GpuCursorBlinkController::apply(bool shouldBlink) {
    const bool wanted = redrawState_->state.withLock(
        [](const GpuRedrawState::State& s) { return s.cursorBlinkWanted; });
    if (wanted != shouldBlink) return;
    if (!shouldBlink) {
        shutdown();
        return;
    }
    // A running timer keeps its phase, so repeated calls don't disturb the rhythm.
    if (timer_) return;
    redrawState_->state.withLock([](GpuRedrawState::State& s) { s.cursorBlinkOn = true; });
    auto* timer = new QTimer;
    timer->setInterval(interval_);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, lifetime = lifetime_, redrawState = redrawState_] {
                         if (!lifetime->withLock([](bool active) { return active; })) {
                             timer->stop();
                             timer->deleteLater();
                             return;
                         }
                         redrawState->state.withLock(
                             [](GpuRedrawState::State& s) { s.cursorBlinkOn = !s.cursorBlinkOn; });
                         redrawState->requestRedraw();
                     });
    timer->start();
    timer_ = timer;
}

void GpuCursorBlinkController::shutdown() {
    if (QTimer* timer = timer_.data()) {
        timer->stop();
        timer->deleteLater();
    }
    timer_ = nullptr;
    // Without this, a blink stopped in its hidden half would leave the caret invisible.
    redrawState_->state.withLock([](GpuRedrawState::State& s) { s.cursorBlinkOn = true; });
}

void GpuCursorBlinkController::resetAfterInput() {
    const bool wanted = redrawState_->state.withLock(
        [](const GpuRedrawState::State& s) { return s.cursorBlinkWanted; });
    if (!wanted) return;
    // Dropping the timer is what makes apply(true) build a new one, whose first flip comes a full
    // interval from now.
    shutdown();
    redrawState_->requestRedraw();
    apply(true);
}

}  // namespace tervix
