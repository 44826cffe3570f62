/*
 * Moves the visible window over the active buffer's lines and tells where it stands. The moving
 * calls work out a target row under the terminal lock, let the lock go and pass the row to
 * scrollTo(), which clamps it again, sets yDisp together with the user-scrolling flag, and
 * notifies once the lock is released. The methods ending in Locked need the lock held by the
 * caller; their plain namesakes take it themselves.
 */
#include "tervix/view/input/scroll_controller.h"

#include <algorithm>
#include <cmath>

#include "tervix/core/terminal/terminal.h"
#include "tervix/view/input/delegate_responses.h"
#include "tervix/view/input/escape_sequences.h"

namespace tervix::view {
namespace {

// The last row that the window's top may take: 1000 lines on 24 rows give 976. A buffer with fewer
// lines than rows gives 0.
int maximumTop(const Buffer& buffer) { return std::max(buffer.lines().count() - buffer.rows(), 0); }

}  // namespace

ScrollController::ScrollController(InputViewHost& host, ScrollNotifications& notifications)
    : host_(host), notifications_(notifications) {}

double ScrollController::scrollThumbsizeLocked() {
    Terminal& terminal = host_.terminal();
    terminal.terminalLock().preconditionLocked();
    if (terminal.isCurrentBufferAlternate()) return 0;
    const Buffer& buffer = terminal.buffer();
    const int count = buffer.lines().count();
    // An empty buffer counts as wholly visible, which also keeps the division below away from
    // zero.
    if (count <= 0) return 1;
    // The visible share of the lines: 24 rows of 96 lines give 0.25. The lower limit keeps a thumb
    // to grab when the scrollback is very long.
    return std::max(static_cast<double>(buffer.rows()) / count, 0.01);
}

double ScrollController::scrollPositionLocked() {
    return view::scrollPositionLocked(host_.terminal());
}

bool ScrollController::canScrollLocked() {
    Terminal& terminal = host_.terminal();
    terminal.terminalLock().preconditionLocked();
    const Buffer& buffer = terminal.buffer();
    return !terminal.isCurrentBufferAlternate() && buffer.hasScrollback() &&
           buffer.rows() < buffer.lines().count();
}

double ScrollController::scrollThumbsize() {
    return host_.terminal().terminalLock().withLock([&] { return scrollThumbsizeLocked(); });
}

double ScrollController::scrollPosition() {
    return host_.terminal().terminalLock().withLock([&] { return scrollPositionLocked(); });
}

bool ScrollController::canScroll() {
    return host_.terminal().terminalLock().withLock([&] { return canScrollLocked(); });
}

void ScrollController::updateUserScrollingStateLocked(int row) {
    Terminal& terminal = host_.terminal();
    terminal.terminalLock().preconditionLocked();
    // Being on the bottom row means following the output again, so the flag is cleared there.
    userScrolling_ = row < maximumTop(terminal.buffer());
    terminal.setUserScrolling(userScrolling_);
}

void ScrollController::scrollToPosition(double position) {
    // NaN would pass through std::clamp unchanged, and converting it to int is undefined.
    if (!std::isfinite(position)) return;
    Terminal& terminal = host_.terminal();
    const auto [target, changed] = terminal.terminalLock().withLock([&] {
        const int top = maximumTop(terminal.buffer());
        // The fraction is cut to a whole row: 0.5 of 975 gives 487, and 1 gives the bottom row
        // itself.
        const int row = static_cast<int>(
            std::clamp(std::trunc(std::clamp(position, 0.0, 1.0) * top), 0.0, double(top)));
        const bool moves = row != terminal.buffer().yDisp();
        // scrollTo() is skipped when the row stays the same, but the bottom may have moved since
        // the flag was last set, so it is worked out again here.
        if (!moves) updateUserScrollingStateLocked(row);
        return std::pair(row, moves);
    });
    if (changed) scrollTo(target, true);
}

void ScrollController::scrollTo(int row, bool notifyAccessibility) {
    Terminal& terminal = host_.terminal();
    const auto [moved, position] = terminal.terminalLock().withLock([&] {
        Buffer& buffer = terminal.buffer();
        // Clamped against the buffer as it is now, because the lock was free between the caller's
        // calculation and this step.
        const int target = std::clamp(row, 0, maximumTop(buffer));
        updateUserScrollingStateLocked(target);
        if (target == buffer.yDisp()) return std::pair(false, 0.0);
        buffer.setYDisp(target);
        // Each screen row shows another line after the move, so both the first and the last row
        // are reported as changed.
        terminal.updateRange(0);
        terminal.updateRange(terminal.rows() - 1);
        return std::pair(true, scrollPositionLocked());
    });
    // Sent with the lock released: the input controller's viewportMoved() calls canScroll() and
    // scrollThumbsize(), which take it themselves.
    if (moved) notifications_.viewportMoved(position, notifyAccessibility);
}

void ScrollController::scrollUp(int lines) {
    Terminal& terminal = host_.terminal();
    // A negative count is treated as 0, so this never scrolls down.
    const int row = terminal.terminalLock().withLock(
        [&] { return std::max(terminal.buffer().yDisp() - std::max(lines, 0), 0); });
    scrollTo(row, true);
}

void ScrollController::scrollDown(int lines) {
    Terminal& terminal = host_.terminal();
    const int row = terminal.terminalLock().withLock([&] {
        const Buffer& buffer = terminal.buffer();
        // Added as long long, so that a very large count cannot overflow int before the bottom row
        // limits it.
        const long long wanted = static_cast<long long>(buffer.yDisp()) + std::max(lines, 0);
        return static_cast<int>(std::max<long long>(
            std::min<long long>(wanted, buffer.lines().count() - buffer.rows()), 0));
    });
    scrollTo(row, true);
}

void ScrollController::pageUp() {
    Terminal& terminal = host_.terminal();
    const auto [alternate, rows] = terminal.terminalLock().withLock(
        [&] { return std::pair(terminal.isCurrentBufferAlternate(), terminal.rows()); });
    // The alternate screen belongs to the running program, so it gets the page key and does its
    // own scrolling.
    if (alternate) host_.sendInput(EscapeSequences::cmdPageUp);
    else scrollUp(rows);
}

void ScrollController::pageDown() {
    Terminal& terminal = host_.terminal();
    const auto [alternate, rows] = terminal.terminalLock().withLock(
        [&] { return std::pair(terminal.isCurrentBufferAlternate(), terminal.rows()); });
    if (alternate) host_.sendInput(EscapeSequences::cmdPageDown);
    else scrollDown(rows);
}

void ScrollController::showOverlayScroller() { notifications_.showOverlayScroller(); }

void ScrollController::changeScrollback(std::optional<int> lines) {
    Terminal& terminal = host_.terminal();
    // The position is read in the same locked step as the change, so the notification fits the
    // buffer that the change left behind.
    const double position = terminal.terminalLock().withLock([&] {
        terminal.changeScrollback(lines);
        return scrollPositionLocked();
    });
    notifications_.scrollbackChanged(position);
}

void ScrollController::clearScrollback() {
    Terminal& terminal = host_.terminal();
    const double position = terminal.terminalLock().withLock([&] {
        terminal.clearScrollback();
        terminal.updateRange(0);
        terminal.updateRange(terminal.rows() - 1);
        return scrollPositionLocked();
    });
    notifications_.scrollbackChanged(position);
}

}  // namespace tervix::view
