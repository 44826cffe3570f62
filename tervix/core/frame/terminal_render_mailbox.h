// The latest frame inputs the main thread publishes for whoever prepares
// the next frame (the main thread's own tick, or a render thread).
//
// Lock: one leaf lock, taken after the render owner's render-state lock.
#pragma once

#include <optional>
#include <vector>

#include "tervix/core/frame/prepared_frame.h"
#include "tervix/core/threads/locked.h"

namespace tervix {

class TerminalRenderMailbox {
  public:
    struct State {
        // Set by the view's tick while a render thread runs.
        std::optional<FrameViewState> latestViewState;
        std::optional<FrameTerminalSize> pendingSize;
        bool suppressAccessibility = false;
        std::vector<int> blinkRows;
        bool updateScroller = false;
    };

    Locked<State> state;

    // Moves the pending size and both flags out into a request with the
    // given view state.
    FramePreparationRequest takeRequest(FrameViewState viewState);
    // The same with a copy of the latest view state, which stays; none
    // while there is none.
    std::optional<FramePreparationRequest> takePublishedRequest();

    void queueSizeChange(FrameTerminalSize size);
    void requestScrollerUpdate();
    void setSuppressAccessibility(bool suppress);
    void publishViewState(FrameViewState viewState);
    std::vector<int> blinkRows() const;
};

}  // namespace tervix
