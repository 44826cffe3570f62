// What frame preparation takes and gives: the request built from the
// mailbox, and the prepared frame with the effects only the main thread may
// apply.
#pragma once

#include <optional>
#include <vector>

#include "tervix/core/frame/frame_geometry.h"
#include "tervix/core/frame/frame_view_state.h"
#include "tervix/core/frame/snapshot_cursor.h"

namespace tervix {

struct FrameTerminalSize {
    int cols = 0;
    int rows = 0;
    friend bool operator==(const FrameTerminalSize&, const FrameTerminalSize&) = default;
};

// Screen rows, both inclusive.
struct FrameChangedRange {
    int start = 0;
    int end = 0;
    friend bool operator==(const FrameChangedRange&, const FrameChangedRange&) = default;
};

struct ScrollerState {
    bool isEnabled = false;
    // The knob position, 0 ... 1.
    double doubleValue = 0;
    double knobProportion = 0;
    friend bool operator==(const ScrollerState&, const ScrollerState&) = default;
};

struct MainFrameEffects {
    // Rows to report to the view's delegate; none: nothing to report.
    std::optional<FrameChangedRange> rangeChanged;
    bool notifyAccessibility = false;
    double scrollPosition = 0;
    // Absolute rows holding blinking text, ascending.
    std::vector<int> blinkRows;
    std::optional<FrameTerminalSize> resizedTo;
    // Only when the request asked for it.
    std::optional<ScrollerState> scroller;
};

struct PreparedFrame {
    MainFrameEffects mainEffects;
    // The view area to redraw; none when nothing needs it.
    std::optional<FrameRect> region;
    // A GPU renderer was installed when the frame was prepared.
    bool needsGpuDisplay = false;
    std::optional<SnapshotCursor> cursor;
    int cursorRowCount = 0;
};

struct FramePreparationRequest {
    FrameViewState viewState;
    std::optional<FrameTerminalSize> pendingSize;
    bool notifyAccessibility = true;
    bool updateScroller = false;
};

}  // namespace tervix
