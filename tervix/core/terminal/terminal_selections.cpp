// The terminal's side of its selections: registration, the count of active
// ones, and keeping them in step with scrolls.
#include <algorithm>
#include <array>

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

void Terminal::registerSelection(SelectionService& selection) {
    terminalLock_.preconditionLocked();
    if (std::find(selections_.begin(), selections_.end(), &selection) != selections_.end()) return;
    selections_.push_back(&selection);
    if (selection.active()) ++activeSelectionCount_;
}

void Terminal::unregisterSelection(SelectionService& selection) {
    terminalLock_.preconditionLocked();
    const auto found = std::find(selections_.begin(), selections_.end(), &selection);
    if (found == selections_.end()) return;
    selections_.erase(found);
    if (selection.active()) --activeSelectionCount_;
}

void Terminal::selectionsFollowInPlaceScrollSlow(int top, int bottom, int lines) {
    // Every scrolled line comes here while a selection is shown. The list is
    // not walked while selections move: a cleared selection may be
    // unregistered by its delegate's host. The usual one needs no copy, the
    // usual few are copied without allocating.
    if (selections_.size() == 1) {
        SelectionService* only = selections_.front();
        only->adjustForInPlaceScroll(top, bottom, lines);
        return;
    }
    std::array<SelectionService*, 4> few;
    if (selections_.size() <= few.size()) {
        const auto end = std::copy(selections_.begin(), selections_.end(), few.begin());
        for (auto it = few.begin(); it != end; ++it)
            (*it)->adjustForInPlaceScroll(top, bottom, lines);
        return;
    }
    const std::vector<SelectionService*> selections = selections_;
    for (SelectionService* selection : selections)
        selection->adjustForInPlaceScroll(top, bottom, lines);
}

void Terminal::selectionsInvalidateForColumnRestrictedScroll(int top, int bottom, int left,
                                                             int right) {
    if (activeSelectionCount_ < 1) return;
    const std::vector<SelectionService*> selections = selections_;
    for (SelectionService* selection : selections) {
        if (!selection->active()) continue;
        const Position s = selection->start();
        const Position e = selection->end();
        if (std::max(s.row, e.row) < top || std::min(s.row, e.row) > bottom) continue;
        if (s.row == e.row && (std::max(s.col, e.col) < left || std::min(s.col, e.col) > right))
            continue;
        --activeSelectionCount_;
        selection->clearAfterInvalidation();
    }
}

}  // namespace tervix
