// What a GPU renderer shares with its caret blink controller and its view:
// whether a frame must be drawn again, the caret's blink phase, whether the
// caret should blink at all, and the view's request for a new frame.
//
// The lock is a leaf: the callback is copied under it and called after it.
#pragma once

#include <functional>

#include "tervix/core/threads/locked.h"

namespace tervix {

class GpuRedrawState {
  public:
    struct State {
        // A frame was skipped or left undrawn and must be drawn again.
        bool pendingRedraw = false;
        // The caret's blink phase: true is visible.
        bool cursorBlinkOn = true;
        bool cursorBlinkWanted = false;
        bool callbackConfigured = false;
        std::function<void()> callback;
    };

    Locked<State> state;

    // Installs the view's callback once; later calls are ignored.
    void configureCallback(std::function<void()> callback);
    // Calls the callback, when there is one, outside the lock.
    void requestRedraw();
    bool cursorBlinkOn() const {
        return state.withLock([](const State& s) { return s.cursorBlinkOn; });
    }
};

}  // namespace tervix
