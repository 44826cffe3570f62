// After input the caret must be on screen: a view scrolled back returns to
// the bottom (yBase) before the bytes go out. Not during synchronized
// output, which holds the screen as it is.
#pragma once

#include <functional>
#include <optional>

namespace tervix {

class Terminal;

// The viewport top to scroll to, none when the cursor row is visible or a
// synchronized update is open. Takes the terminal lock.
std::optional<int> caretScrollTarget(Terminal& terminal);

// caretScrollTarget, then, after the lock is released, scrollTo(row) with it.
void ensureCaretIsVisible(Terminal& terminal, const std::function<void(int row)>& scrollTo);

}  // namespace tervix
