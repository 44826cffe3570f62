/*
 * Alternates blinking text between shown and hidden, marking the rows that hold it dirty so that
 * the requested frame redraws them. Changes of application state and of the blinking rows meet in
 * updateLifecycle, which starts or stops the host's timer, and that timer then drives tick. Both
 * ways of stopping set the text back to visible.
 */
#include "tervix/view/caret/text_blink.h"

#include <algorithm>

#include "tervix/core/diagnostics/profiling_counters.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

void TextBlink::setup(bool applicationActive) {
    // Until stop is called, a second setup is ignored together with its argument.
    if (observing_) return;
    observing_ = true;
    applicationActive_ = applicationActive;
    updateLifecycle();
}

void TextBlink::stop() {
    if (running_) host_.stopBlinkTimer();
    running_ = false;
    visible_ = true;
    observing_ = false;
}

void TextBlink::setApplicationActive(bool active) {
    applicationActive_ = active;
    updateLifecycle();
}

void TextBlink::updateLifecycle(const std::optional<std::vector<int>>& blinkRows) {
    const std::vector<int> rows = blinkRows ? *blinkRows : visibleBlinkRows();
    const bool mayBlink = host_.isInWindow() && applicationActive_ && !host_.reduceMotion();
    if (mayBlink && !rows.empty()) {
        // Restarting a running timer here would reset its phase, and frames arriving faster than
        // its interval would keep the text from blinking at all.
        if (running_) return;
        visible_ = true;
        running_ = true;
        host_.startBlinkTimer();
        return;
    }
    if (running_) host_.stopBlinkTimer();
    running_ = false;
    if (visible_) return;
    visible_ = true;
    // A frame's own rows are redrawn by that frame.
    if (blinkRows) return;
    if (Terminal* terminal = host_.blinkTerminal()) invalidateTextBlinkRows(*terminal, rows);
    host_.requestFrame();
}

void TextBlink::tick() {
    visible_ = !visible_;
    // Reuses the rows the last frame found, so a tick needs no scan of the cells.
    const std::vector<int> rows = host_.lastFrameBlinkRows();
    if (Terminal* terminal = host_.blinkTerminal()) invalidateTextBlinkRows(*terminal, rows);
    host_.requestFrame();
}

std::vector<int> TextBlink::visibleBlinkRows() {
    Terminal* terminal = host_.blinkTerminal();
    if (!terminal) return {};
    ProfilingLockCallers::recordIfMainThread("visibleBlinkRows()");
    return terminal->terminalLock().withLock([&] { return visibleBlinkRowsLocked(*terminal); });
}

std::vector<int> TextBlink::visibleBlinkRowsLocked(Terminal& terminal) {
    terminal.terminalLock().preconditionLocked();
    Buffer& buffer = terminal.buffer();
    std::vector<int> rows;
    CircularBufferLineList& lines = buffer.lines();
    const int start = std::max(0, buffer.yDisp());
    // The buffer can hold fewer lines than the screen: yDisp 0, 24 rows and 10 lines scan rows 0
    // to 9.
    const int end = std::min(start + terminal.rows(), lines.count());
    for (int row = start; row < end; ++row) {
        const BufferLine* line = lines.existingLine(row);
        if (!line) continue;
        const CellArena& arena = *line->arena();
        const int cells = std::min(line->count(), terminal.cols());
        for (int col = 0; col < cells; ++col) {
            const PackedCell cell = line->cells()[col];
            // Background-only blanks carry no attribute.
            if (cell.tag() > PackedCell::tagGrapheme || cell.attributeIndex() == 0) continue;
            if (arena.attribute(cell.attributeIndex()).style.contains(CharacterStyle::blink)) {
                rows.push_back(row);
                // One blinking cell is enough to list the row, and stopping here keeps each row in
                // the result once.
                break;
            }
        }
    }
    return rows;
}

void TextBlink::invalidateTextBlinkRows(Terminal& terminal, const std::vector<int>& rows) {
    if (rows.empty()) return;
    ProfilingLockCallers::recordIfMainThread("invalidateTextBlinkRows(_:)");
    terminal.terminalLock().withLock([&] {
        // Read under the same lock as the marking, so no scroll can come between them. With yDisp
        // 100, absolute row 105 becomes screen row 5.
        const int yDisp = terminal.buffer().yDisp();
        // updateRange widens the scroll-invariant range by the absolute row
        // and the screen range by the screen row, each when not negative.
        for (const int row : rows) terminal.updateRange(row - yDisp, false);
    });
}

}  // namespace tervix
