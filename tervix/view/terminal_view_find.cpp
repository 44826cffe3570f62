// The terminal view's find commands, its find bar and its debug view.
#include <algorithm>

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/view/debug/terminal_debug_view.h"
#include "tervix/view/find/find_bar_controller.h"
#include "tervix/view/find/terminal_find_bar_view.h"
#include "tervix/view/input/terminal_scroller.h"
#include "tervix/view/terminal_view.h"
#include "tervix/view/terminal_view_input.h"

namespace tervix {

bool TerminalView::findNext(const std::string& term, const SearchOptions& options,
                            bool scrollToResult) {
    return searchCommands_->findNext(term, options, scrollToResult);
}

bool TerminalView::findPrevious(const std::string& term, const SearchOptions& options,
                                bool scrollToResult) {
    return searchCommands_->findPrevious(term, options, scrollToResult);
}

void TerminalView::clearSearch() { searchCommands_->clearSearch(); }

// A changed match selection alters what is drawn but not the buffer, so a new frame is enough.
void TerminalView::searchSelectionChanged() { requestFrame(); }

SearchMatchSummary TerminalView::searchMatchSummary(const std::string& term,
                                                    const SearchOptions& options, int limit) {
    return searchCommands_->searchMatchSummary(term, options, limit);
}

FindBarController& TerminalView::findBarController() {
    // Made on first use and kept for later calls. hideFindBar, findBar and findBarTerm test the
    // pointer themselves, so that hiding or asking about a bar does not create a controller.
    if (!findBarController_) findBarController_ = new FindBarController(*this, *searchCommands_);
    return *findBarController_;
}

void TerminalView::showFindBar() { findBarController().showFindBar(); }

void TerminalView::hideFindBar() {
    if (findBarController_) findBarController_->hideFindBar();
}

TerminalFindBarView* TerminalView::findBar() const {
    return findBarController_ ? findBarController_->findBar() : nullptr;
}

const std::string& TerminalView::findBarTerm() const {
    // The result is a reference, so the empty answer needs a string that outlives the call; a
    // temporary would dangle.
    static const std::string none;
    return findBarController_ ? findBarController_->findBarTerm() : none;
}

void TerminalView::performFindAction(view::ViewAction action) {
    switch (action) {
        case view::ViewAction::showFind: showFindBar(); break;
        case view::ViewAction::findNext: findBarController().findNextStep(); break;
        case view::ViewAction::findPrevious: findBarController().findPreviousStep(); break;
        case view::ViewAction::useSelectionForFind: findBarController().useSelectionForFind(); break;
        // Actions that have nothing to do with finding are ignored, so a caller may pass a
        // ViewAction without sorting it first.
        default: break;
    }
}

// Moves the viewport in two steps: the buffer is changed and the new position computed under the
// terminal lock, then the mailbox, the delegate and the scroller are told after the lock is
// released. A delegate that reads the terminal in its callback therefore does not meet a lock held
// here.
void TerminalView::scrollTo(int row, bool notifyAccessibility) {
    const auto [moved, position] = terminal_->terminalLock().withLock([&] {
        Buffer& buffer = terminal_->buffer();
        // With 1000 lines and 24 rows top is 976, so row 2000 becomes 976 and row -5 becomes 0.
        // With fewer lines than rows the max keeps top at 0, as clamp needs a lower bound no
        // greater than the upper.
        const int top = std::max(buffer.lines().count() - buffer.rows(), 0);
        const int target = std::clamp(row, 0, top);
        // Set before the early return, so the flag is right even when the viewport stays put: row
        // 900 of 976 counts as scrolled back, row 976 does not.
        terminal_->setUserScrolling(target < top);
        if (target == buffer.yDisp()) return std::pair(false, 0.0);
        buffer.setYDisp(target);
        terminal_->updateRange(0);
        terminal_->updateRange(terminal_->rows() - 1);
        return std::pair(true, TerminalRenderOwner::scrollPosition(*terminal_));
    });
    if (!moved) return;
    // Written on both outcomes of notifyAccessibility, so a quiet scroll does not leave the next
    // one suppressed.
    renderOwner_->mailbox().setSuppressAccessibility(!notifyAccessibility);
    renderOwner_->mailbox().requestScrollerUpdate();
    backingFull_ = true;
    requestFrame();
    if (const auto d = delegate()) d->scrolled(*this, position);
    input_->controller().scroller().showOverlayScroller();
}

// ---- Debug view ----

TerminalDebugView* TerminalView::debugView() const { return debugView_; }

void TerminalView::setDebugView(TerminalDebugView* view) {
    // Null takes the debug view away; a new one is refreshed at once, so that it does not wait for
    // the next change to show something.
    debugView_ = view;
    if (view) view->refresh();
}

}  // namespace tervix
