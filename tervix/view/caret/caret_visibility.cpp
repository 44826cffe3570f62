/*
 * Compares the cursor row with the viewport under the terminal lock, and runs the scroll callback
 * only after that lock is released.
 */
#include "tervix/view/caret/caret_visibility.h"

#include "tervix/core/diagnostics/profiling_counters.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

std::optional<int> caretScrollTarget(Terminal& terminal) {
    ProfilingLockCallers::recordIfMainThread("ensureCaretIsVisible()");
    return terminal.terminalLock().withLock([&]() -> std::optional<int> {
        if (terminal.synchronizedOutputActive()) return std::nullopt;
        const Buffer& buffer = terminal.buffer();
        // Absolute, like yDisp: with yBase 100, y 5 and 24 rows, a view at yDisp 80 covers 80 to
        // 103, so row 105 yields target 100.
        const int cursorRow = buffer.y() + buffer.yBase();
        if (cursorRow < buffer.yDisp() || cursorRow >= buffer.yDisp() + terminal.rows())
            return buffer.yBase();
        return std::nullopt;
    });
}

void ensureCaretIsVisible(Terminal& terminal, const std::function<void(int row)>& scrollTo) {
    if (const std::optional<int> target = caretScrollTarget(terminal)) scrollTo(*target);
}

}  // namespace tervix
