/*
 * Answers how a buffer row is laid out and which way it runs, with the terminal lock held
 * throughout. Both lookups turn away rows outside the buffer, then branch on the row's own support
 * mode: an explicit row is settled from its fallback direction, any other from the paragraph
 * around it.
 */
#include "tervix/view/input/bidi_row_lookup.h"

#include "tervix/core/terminal/terminal.h"
#include "tervix/render/terminal_bidi.h"

namespace tervix::view {
namespace {

// The paragraph holding the row, finished at once when it was deferred.
std::shared_ptr<const render::TerminalBidi::ParagraphResult> paragraphOf(Terminal& terminal,
                                                                          int row) {
    namespace bidi = render::TerminalBidi;
    const int maximumRows = static_cast<int>(terminal.options().maximumBidiParagraphRows);
    bidi::ParagraphOutcome outcome =
        bidi::collectParagraph(row, terminal.buffer(), terminal.cols(), maximumRows);
    // The cast gives null when nothing was deferred, and the ready result is returned instead;
    // that may be null too, so both callers test it.
    if (const auto* job = dynamic_cast<const bidi::ParagraphJob*>(outcome.deferred.get()))
        return bidi::finishParagraph(*job);
    return outcome.ready;
}

}  // namespace

BidiRowLayoutReference rowBidiLayoutLocked(Terminal& terminal, int row) {
    terminal.terminalLock().preconditionLocked();
    Buffer& buffer = terminal.buffer();
    if (row < 0 || row >= buffer.lines().count()) return nullptr;
    const BidiPresentationState state = buffer.lines()[row].bidiState();
    if (state.supportMode == BidiSupportMode::explicit_) {
        // Explicit left-to-right needs no reordering, so null stands for logical order.
        if (state.fallbackDirection != BidiDirection::rightToLeft) return nullptr;
        return render::TerminalBidi::explicitRightToLeftLayout(row, buffer, terminal.cols());
    }
    const auto paragraph = paragraphOf(terminal, row);
    return paragraph ? paragraph->layout(row) : nullptr;
}

bool rowIsRightToLeftLocked(Terminal& terminal, int row) {
    terminal.terminalLock().preconditionLocked();
    Buffer& buffer = terminal.buffer();
    if (row < 0 || row >= buffer.lines().count()) return false;
    const BidiPresentationState state = buffer.lines()[row].bidiState();
    if (state.supportMode == BidiSupportMode::explicit_)
        return state.fallbackDirection == BidiDirection::rightToLeft;
    if (const auto paragraph = paragraphOf(terminal, row))
        return paragraph->baseDirection == BidiDirection::rightToLeft;
    // Without a paragraph result the row still needs a direction, so its fallback decides, where
    // rowBidiLayoutLocked would return null.
    return state.fallbackDirection == BidiDirection::rightToLeft;
}

}  // namespace tervix::view
