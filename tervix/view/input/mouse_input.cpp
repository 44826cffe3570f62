/*
 * Turns pointer events into mouse reports for the program, selection changes, or clicks on links
 * and prompts. A press stores its view point, buffer cell and screen cell; drags are measured
 * against these, and the release reads them before clearing them. mouseDown and mouseDragged map
 * the event to a cell, then let reportsLocked choose between reporting and selecting. Methods
 * ending in Locked run with the terminal lock already held, while the public handlers take it
 * themselves and call actions_ and requestFrame outside it.
 */
#include "tervix/view/input/mouse_input.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/render/device_pixels.h"
#include "tervix/view/input/bidi_row_lookup.h"

namespace tervix::view {
namespace {

// Casting a double that is out of int range is undefined, so the value is clamped first. NaN and
// infinities become 0, since a clamp would let NaN through.
int truncated(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::clamp(std::trunc(value), double{INT_MIN}, double{INT_MAX}));
}

bool tracksDrags(MouseMode mode) {
    return mode == MouseMode::buttonEventTracking || mode == MouseMode::anyEvent;
}

}  // namespace

MouseInput::MouseInput(InputViewHost& host, MouseInputActions& actions)
    : host_(host), actions_(actions) {}

// For callers that do not hold the terminal lock; code already inside it must use
// calculateMouseHitLocked, because the lock cannot be taken twice.
MouseHit MouseInput::calculateMouseHit(double x, double y) {
    Terminal& terminal = host_.terminal();
    return terminal.terminalLock().withLock([&] { return calculateMouseHitLocked(x, y); });
}

// With cells 10 by 20, the point (35, 45) falls in column 3, screen row 2; with yDisp at 100 that
// is buffer row 102.
MouseHit MouseInput::calculateMouseHitLocked(double x, double y) {
    Terminal& terminal = host_.terminal();
    terminal.terminalLock().preconditionLocked();
    // A host without metrics yet, or with a zero cell size, is treated as having cells of size 1,
    // which keeps the divisions below defined.
    const CellMetrics m = host_.cellMetrics().value_or(CellMetrics{1, 1, 1, 1, 1});
    const double cellWidth = m.cellWidth > 0 ? m.cellWidth : 1;
    const double cellHeight = m.cellHeight > 0 ? m.cellHeight : 1;
    Buffer& buffer = terminal.buffer();

    int col = truncated(x / cellWidth);
    const int screenRow = truncated(y / cellHeight);
    // Added as long long because screenRow can be as large as INT_MAX after truncated. The row is
    // limited to the buffer, not to the visible rows, so a drag past the top or bottom edge can
    // still reach lines outside the screen.
    const long long wanted = static_cast<long long>(screenRow) + buffer.yDisp();
    const int row = static_cast<int>(
        std::clamp<long long>(wanted, 0, std::max(buffer.lines().count() - 1, 0)));
    col = std::clamp(col, 0, terminal.cols() - 1);
    // Under this policy the column under the pointer is a visual one, so it is mapped to the
    // logical column that the buffer uses. Columns beyond the layout stay as they are.
    if (host_.bidiHostPolicy() == BidiHostPolicy::respectTerminal) {
        if (const auto layout = rowBidiLayoutLocked(terminal, row)) {
            if (col < static_cast<int>(layout->visualToLogicalCol.size()))
                col = layout->visualToLogicalCol[static_cast<std::size_t>(col)];
        }
    }

    const double scale = m.scale > 0 ? m.scale : 1;
    const long long width = render::terminalPixelCount(terminal.cols(), cellWidth, scale);
    const long long height = render::terminalPixelCount(terminal.rows(), cellHeight, scale);
    // The pixel position is computed from the raw point, not from the cell, so the bidi mapping
    // above does not move it. Non-finite input becomes 0 here too.
    const double px = std::isfinite(x) ? x : 0;
    const double py = std::isfinite(y) ? y : 0;
    const auto pixelX = render::terminalDevicePixelIndex(px, scale, width);
    const auto pixelY = render::terminalDevicePixelIndex(py, scale, height);
    return MouseHit{Position{col, row},
                    Position{static_cast<int>(pixelX), static_cast<int>(pixelY)}};
}

int MouseInput::encodeMouseEventLocked(const PointerEvent& event, bool release) {
    Terminal& terminal = host_.terminal();
    terminal.terminalLock().preconditionLocked();
    return terminal.encodeButton(event.button, release, event.modifiers.shift,
                                 event.modifiers.alt, event.modifiers.control);
}

// Shift takes the mouse back from the program for selecting, unless the terminal's
// mouseShiftCapture mode is on.
bool MouseInput::shiftBypassesMouseReportingLocked(const KeyModifiers& modifiers) {
    Terminal& terminal = host_.terminal();
    terminal.terminalLock().preconditionLocked();
    return modifiers.shift && !terminal.modes().mouseShiftCapture();
}

// Decides for the current mode whether an event of this kind goes to the program. Callers treat
// false as leave to act on the event themselves.
bool MouseInput::reportsLocked(const PointerEvent& event, PointerKind kind) {
    Terminal& terminal = host_.terminal();
    const MouseMode mode = terminal.mouseMode();
    // Tested before allowMouseReporting and shift, so neither of them holds back motion in
    // anyEvent mode.
    if (kind == PointerKind::motion) return mode == MouseMode::anyEvent;
    if (!allowMouseReporting || shiftBypassesMouseReportingLocked(event.modifiers)) return false;
    switch (kind) {
        case PointerKind::press: return mode != MouseMode::off;
        case PointerKind::release: return sendsModifiers(mode);
        case PointerKind::drag: return tracksDrags(mode);
        case PointerKind::motion: break;
    }
    return false;
}

bool MouseInput::shouldReportMouseEvent(const PointerEvent& event, PointerKind kind) {
    Terminal& terminal = host_.terminal();
    return terminal.terminalLock().withLock([&] { return reportsLocked(event, kind); });
}

// Converts the hit's buffer row back to a screen row, as the program knows nothing of scrollback:
// row 102 with yDisp at 100 is sent as 2. The clamp reports a drag outside the view at the nearest
// edge row.
void MouseInput::sendReportLocked(const PointerEvent& event, const MouseHit& hit, bool release,
                                  bool motion) {
    Terminal& terminal = host_.terminal();
    const int flags = encodeMouseEventLocked(event, release);
    const int y = std::clamp(hit.grid.row - terminal.buffer().yDisp(), 0, terminal.rows() - 1);
    if (motion) terminal.sendMotion(flags, hit.grid.col, y, hit.pixels.col, hit.pixels.row);
    else terminal.sendEvent(flags, hit.grid.col, y, hit.pixels.col, hit.pixels.row);
}

// Tells a drag from a click with a shaky hand. Without a recorded press the answer is false.
bool MouseInput::isSelectionDrag(Point point, Position hit, int yDisp) const {
    if (!pointerPressPoint_ || !pointerPressScreenGrid_) return false;
    // Compares screen rows, not buffer rows, so output scrolling under a still pointer is no drag.
    // A press on buffer row 102 at yDisp 100 and a hit on row 107 at yDisp 105 are both screen row
    // 2.
    if (hit.col != pointerPressScreenGrid_->col || hit.row - yDisp != pointerPressScreenGrid_->row)
        return true;
    const CellMetrics m = host_.cellMetrics().value_or(CellMetrics{});
    // Within the same cell the pointer must travel half the smaller cell side, but at least 3:
    // cells of 8 by 16 need 4, cells of 5 by 10 need 3.
    const double threshold = std::max(std::min(m.cellWidth, m.cellHeight) * 0.5, 3.0);
    return std::hypot(point.x - pointerPressPoint_->x, point.y - pointerPressPoint_->y) >=
           threshold;
}

// Anchors the selection at the pressed cell, not where the movement was first recognised as a
// drag, so the text in between is included. The selection starts empty; callers then extend it to
// the pointer.
void MouseInput::startSelectionAtPressLocked(Position fallback) {
    SelectionService& selection = host_.selection();
    const Position start = pointerPressGrid_.value_or(fallback);
    selection.setStart(start);
    selection.setEnd(start);
    selection.setActiveAndNotify();
    selection.startSelection();
}

void MouseInput::mouseDown(const PointerEvent& event) {
    didSelectionDrag_ = false;
    Terminal& terminal = host_.terminal();
    SelectionService& selection = host_.selection();
    terminal.terminalLock().withLock([&] {
        // Taken before the click changes the selection, because mouseUp needs to know whether one
        // was active at the press. It starts out not eligible for a prompt click.
        pointerPressSnapshot_ = SemanticPromptPointerSnapshot(selection.active(), false,
                                                              event.clickCount, false);
        const MouseHit hit = calculateMouseHitLocked(event.x, event.y);
        // Recorded even when the press is reported to the program, since mouseUp still uses it.
        // The screen cell is kept beside the buffer cell because yDisp may change before the
        // release.
        pointerPressPoint_ = Point{event.x, event.y};
        pointerPressGrid_ = hit.grid;
        pointerPressScreenGrid_ = Position{hit.grid.col, hit.grid.row - terminal.buffer().yDisp()};
        terminal.setPrimaryPointerPressLocation(hit.grid);
        if (reportsLocked(event, PointerKind::press)) {
            sendReportLocked(event, hit, false, false);
            return;
        }
        // Reached only when the press was not reported, so a press the program received cannot
        // become a prompt click on release, even if the mouse mode changes meanwhile.
        pointerPressSnapshot_.pressWasSemanticEligible = true;
        if (event.clickCount == 2) {
            selection.selectWordOrExpression(hit.grid, terminal.buffer());
        } else if (event.clickCount <= 1) {
            // A plain click only clears or extends an existing selection. A new one waits for
            // mouseDragged or mouseUp to see enough movement.
            if (selection.active()) {
                if (event.modifiers.shift) selection.shiftExtend(hit.grid);
                else selection.selectNone();
            }
        } else {
            selection.select(hit.grid.row);
        }
    });
    host_.requestFrame();
}

void MouseInput::mouseDragged(const PointerEvent& event) {
    Terminal& terminal = host_.terminal();
    SelectionService& selection = host_.selection();
    // Stays empty when the drag was reported or was too small, which makes the code after the lock
    // return early.
    std::optional<int> screenRow;
    int rows = 0;
    bool active = false;
    terminal.terminalLock().withLock([&] {
        const MouseHit hit = calculateMouseHitLocked(event.x, event.y);
        if (reportsLocked(event, PointerKind::drag)) {
            sendReportLocked(event, hit, false, true);
            return;
        }
        const MouseMode mode = terminal.mouseMode();
        // These modes report no drags, but the program did get the press, so the movement must not
        // start a selection as well.
        if ((mode == MouseMode::x10 || mode == MouseMode::vt200) && allowMouseReporting &&
            !shiftBypassesMouseReportingLocked(event.modifiers))
            return;
        const int yDisp = terminal.buffer().yDisp();
        // Once a drag has begun the threshold no longer applies, so moving back to the pressed
        // cell still shrinks the selection.
        if (!didSelectionDrag_ && !isSelectionDrag(Point{event.x, event.y}, hit.grid, yDisp))
            return;
        // An active selection, such as the word from a double click, is extended instead of being
        // replaced.
        if (!selection.active()) startSelectionAtPressLocked(hit.grid);
        selection.dragExtend(hit.grid);
        screenRow = hit.grid.row - yDisp;
        rows = terminal.rows();
        active = selection.active();
    });
    if (!screenRow) return;
    didSelectionDrag_ = true;
    lastSelectionDragPoint_ = Point{event.x, event.y};
    autoScrollDelta_ = 0;
    if (active) {
        // A negative delta scrolls up, a positive one down. With 24 rows, screen row 26 gives
        // distance 2 and delta 3, while row 0 gives -1, so the top row itself already scrolls.
        if (*screenRow <= 0) autoScrollDelta_ = -calcScrollingVelocity(-*screenRow, rows);
        else if (*screenRow >= rows) autoScrollDelta_ = calcScrollingVelocity(*screenRow - rows, rows);
    }
    if (autoScrollDelta_ != 0) actions_.startAutoScrollTimer();
    else actions_.stopAutoScrollTimer();
    host_.requestFrame();
}

// Maps the distance in rows beyond the edge to lines per timer tick. With 24 rows, distance 1
// gives 1, 4 gives 3, 8 gives 10 and 12 gives 24.
int MouseInput::calcScrollingVelocity(int delta, int rows) {
    if (delta <= 1) return 1;
    if (delta <= 5) return 3;
    if (delta <= 9) return 10;
    return std::max(rows, 20);
}

// Scrolls first and then hits the last drag point again, so the selection follows a pointer that
// is not moving: the same point maps to another buffer row once yDisp has changed. A tick arriving
// after the delta was reset does nothing.
void MouseInput::autoScrollTick() {
    if (autoScrollDelta_ == 0) return;
    if (autoScrollDelta_ > 0) actions_.scrollDown(autoScrollDelta_);
    else actions_.scrollUp(-autoScrollDelta_);
    Terminal& terminal = host_.terminal();
    SelectionService& selection = host_.selection();
    terminal.terminalLock().withLock([&] {
        if (selection.active() && lastSelectionDragPoint_)
            selection.dragExtend(
                calculateMouseHitLocked(lastSelectionDragPoint_->x, lastSelectionDragPoint_->y)
                    .grid);
    });
    host_.requestFrame();
}

// Finishes the gesture in a fixed order: late selection, hover update, link, report, prompt click.
// The press state must survive until finish, as several of these steps read it.
void MouseInput::mouseUp(const PointerEvent& event) {
    actions_.stopAutoScrollTimer();
    autoScrollDelta_ = 0;
    lastSelectionDragPoint_.reset();
    Terminal& terminal = host_.terminal();
    SelectionService& selection = host_.selection();

    const MouseHit hit = terminal.terminalLock().withLock([&] {
        const MouseHit h = calculateMouseHitLocked(event.x, event.y);
        // Broader than reportsLocked for a release: in a mode that sends presses but no releases,
        // the gesture still belongs to the program and must not select.
        const bool reporting = allowMouseReporting &&
                               !shiftBypassesMouseReportingLocked(event.modifiers) &&
                               terminal.mouseMode() != MouseMode::off;
        const int yDisp = terminal.buffer().yDisp();
        // A press and release in different cells without drag events in
        // between still selects.
        if (!didSelectionDrag_ && !reporting &&
            isSelectionDrag(Point{event.x, event.y}, h.grid, yDisp)) {
            if (!selection.active() && pointerPressGrid_) startSelectionAtPressLocked(h.grid);
            if (selection.active()) {
                selection.dragExtend(h.grid);
                didSelectionDrag_ = true;
            }
        }
        return h;
    });
    if (didSelectionDrag_) host_.requestFrame();

    const bool linkModifier = event.modifiers.control;
    actions_.updateHoverLink(hit.grid, linkModifier ? std::optional(true) : std::nullopt);

    // Takes the terminal lock, so it must run outside any withLock block. Both exits call it, so
    // nothing from this press leaks into the next one.
    const auto finish = [&] {
        didSelectionDrag_ = false;
        pointerPressSnapshot_.pressWasSemanticEligible = false;
        pointerPressPoint_.reset();
        pointerPressGrid_.reset();
        pointerPressScreenGrid_.reset();
        terminal.terminalLock().withLock([&] { terminal.setPrimaryPointerPressLocation({}); });
    };

    // A release that ends a selection drag opens no link.
    if (!didSelectionDrag_ && clickOpensLinks && actions_.openLinkForClick(hit.grid, linkModifier)) {
        finish();
        return;
    }
    bool handled = false;
    terminal.terminalLock().withLock([&] {
        if (!reportsLocked(event, PointerKind::release)) return;
        sendReportLocked(event, hit, true, false);
        handled = true;
    });
    // Only a single click that nothing above consumed can be a prompt click; the count comes from
    // the press.
    if (!handled && pointerPressSnapshot_.clickCount == 1) {
        SemanticPromptClickModifiers modifiers;
        if (event.modifiers.shift) modifiers = modifiers | SemanticPromptClickModifiers::shift;
        if (event.modifiers.control)
            modifiers = modifiers | SemanticPromptClickModifiers::control;
        if (event.modifiers.alt) modifiers = modifiers | SemanticPromptClickModifiers::option;
        if (event.modifiers.super) modifiers = modifiers | SemanticPromptClickModifiers::command;
        const bool moved = terminal.terminalLock().withLock([&] {
            // Combines the selection state from the press with the state now. A shift click that
            // extended a selection leaves it active and so is not routed to the prompt.
            const SemanticPromptPointerSnapshot snapshot(
                pointerPressSnapshot_.selectionWasActive, didSelectionDrag_, 1,
                pointerPressSnapshot_.pressWasSemanticEligible, selection.active());
            if (!snapshot.pressWasSemanticEligible || didSelectionDrag_ || selection.active())
                return false;
            if (!terminal.mightRouteSemanticPromptClick(modifiers, snapshot)) return false;
            return terminal.handleSemanticPromptClick(hit.grid, modifiers);
        });
        if (moved) host_.requestFrame();
    }
    finish();
}

// Works without the press state and the selection, so another button's events do not disturb a
// selection drag in progress.
bool MouseInput::reportIfWanted(const PointerEvent& event, PointerKind kind) {
    Terminal& terminal = host_.terminal();
    return terminal.terminalLock().withLock([&] {
        if (!reportsLocked(event, kind)) return false;
        sendReportLocked(event, calculateMouseHitLocked(event.x, event.y),
                         kind == PointerKind::release, kind == PointerKind::drag);
        return true;
    });
}

bool MouseInput::auxiliaryMouseDown(const PointerEvent& event) {
    return reportIfWanted(event, PointerKind::press);
}

bool MouseInput::auxiliaryMouseUp(const PointerEvent& event) {
    return reportIfWanted(event, PointerKind::release);
}

bool MouseInput::auxiliaryMouseDragged(const PointerEvent& event) {
    return reportIfWanted(event, PointerKind::drag);
}

// Updates the hovered link whether or not the motion is reported, and does so between two separate
// holds of the lock.
void MouseInput::mouseMoved(const PointerEvent& event) {
    const MouseHit hit = calculateMouseHit(event.x, event.y);
    actions_.updateHoverLink(hit.grid, std::nullopt);
    Terminal& terminal = host_.terminal();
    terminal.terminalLock().withLock([&] {
        if (!reportsLocked(event, PointerKind::motion)) return;
        // No button: the release code 3.
        PointerEvent motion = event;
        motion.button = 0;
        sendReportLocked(motion, hit, true, true);
    });
}

void MouseInput::sendMouseEvent(int button, bool release, bool shift, bool meta, bool control,
                                std::int64_t col, std::int64_t row,
                                std::optional<std::int64_t> pixelX,
                                std::optional<std::int64_t> pixelY) {
    // 3 is the code for a release, not a button, so it is refused along with values outside 0 to
    // 7.
    if (button == 3 || button < 0 || button > 7) return;
    // Keeps col + 33 and row + 33 within an int. The range checks also make the narrowing casts
    // below lossless.
    constexpr std::int64_t limit = INT_MAX - 33;
    if (col < 0 || row < 0 || col > limit || row > limit) return;
    const auto badPixel = [](const std::optional<std::int64_t>& p) {
        return p && (*p < 0 || *p >= INT_MAX);
    };
    if (badPixel(pixelX) || badPixel(pixelY)) return;
    Terminal& terminal = host_.terminal();
    // Taking the lock it already holds would deadlock.
    if (terminal.terminalLock().isHeldByCurrentThread()) std::abort();
    const auto bytes = terminal.terminalLock().withLock([&] {
        const int flags = terminal.encodeButton(button, release, shift, meta, control);
        // The mask drops the modifier bits before testing for the release code: 7 & 0x63 is 3, a
        // release, while 35 & 0x63 stays 35 and is not. Missing pixel positions fall back to the
        // cell numbers.
        return terminal.mousePacketBytes(flags & 0xFF, (flags & 0x63) == 3, flags >> 8,
                                         static_cast<int>(col), static_cast<int>(row),
                                         static_cast<int>(pixelX.value_or(col)),
                                         static_cast<int>(pixelY.value_or(row)));
    });
    // Sent after the lock is released, so the delegate is not called with it held.
    host_.sendToDelegate(bytes);
}

// Keeps a copy under its own small lock, so currentMouseMode can answer without waiting for the
// terminal lock.
void MouseInput::mouseModeChangedLocked() {
    Terminal& terminal = host_.terminal();
    const MouseMode mode = terminal.mouseMode();
    std::lock_guard lock(mouseModeLock_);
    mouseMode_ = mode;
}

MouseMode MouseInput::currentMouseMode() const {
    std::lock_guard lock(mouseModeLock_);
    return mouseMode_;
}

bool MouseInput::selectionActive() {
    Terminal& terminal = host_.terminal();
    return terminal.terminalLock().withLock([&] { return host_.selection().active(); });
}

// The active check and the text extraction share one hold of the lock, so the range cannot change
// between them. No active selection gives nullopt, not an empty string.
std::optional<std::string> MouseInput::getSelection() {
    Terminal& terminal = host_.terminal();
    return terminal.terminalLock().withLock([&]() -> std::optional<std::string> {
        SelectionService& selection = host_.selection();
        if (!selection.active()) return std::nullopt;
        return terminal.getText(selection.start(), selection.end());
    });
}

void MouseInput::selectAll() {
    Terminal& terminal = host_.terminal();
    terminal.terminalLock().withLock([&] { host_.selection().selectAll(); });
}

void MouseInput::selectNone() {
    Terminal& terminal = host_.terminal();
    terminal.terminalLock().withLock([&] { selectNoneLocked(); });
}

// For callers already inside the terminal lock, where selectNone would deadlock.
void MouseInput::selectNoneLocked() { host_.selection().selectNone(); }

}  // namespace tervix::view
