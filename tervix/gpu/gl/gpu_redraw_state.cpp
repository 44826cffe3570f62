/*
 * Keeps the first callback given, even an empty one, and calls a copy outside the lock, so the
 * callback may itself use this state.
 */
#include "tervix/gpu/gl/gpu_redraw_state.h"

namespace tervix {

void GpuRedrawState::configureCallback(std::function<void()> callback) {
    state.withLock([&](State& s) {
        if (s.callbackConfigured) return;
        s.callbackConfigured = true;
        s.callback = std::move(callback);
    });
}

void GpuRedrawState::requestRedraw() {
    const std::function<void()> callback =
        state.withLock([](const State& s) { return s.callback; });
    if (callback) callback();
}

}  // namespace tervix
