// What the snapshot draws the selection and links with, and the selection
// as read under the terminal lock.
#pragma once

#include <optional>
#include <vector>

#include "tervix/core/frame/frame_view_state.h"
#include "tervix/core/buffer/position.h"

namespace tervix {

class SelectionService;

struct SnapshotStyle {
    bool selectionActive = false;
    Position selectionStart;
    Position selectionEnd;
    std::optional<std::vector<LinkMatch::RowRange>> linkHighlightRange;
    LinkHighlightMode linkHighlightMode = LinkHighlightMode::hover;
    bool commandActive = false;
    bool textBlinkVisible = true;

    bool hasSameValue(const SnapshotStyle& other) const { return *this == other; }
    friend bool operator==(const SnapshotStyle&, const SnapshotStyle&) = default;
};

struct SnapshotSelectionState {
    bool active = false;
    Position start;
    Position end;

    SnapshotSelectionState() = default;
    // Stops the program unless the calling thread holds the selection's
    // terminal lock. No selection: inactive at (0, 0).
    explicit SnapshotSelectionState(const SelectionService* selection);
};

}  // namespace tervix
