/*
 * Forwards two of Terminal's virtual hooks to handlers given at construction, so a view can react
 * without subclassing Terminal itself.
 */
#include "tervix/core/frame/view_terminal.h"

namespace tervix {

// Either handler may be empty; its hook then does nothing. The base is built first, so its
// constructor cannot reach them.
ViewTerminal::ViewTerminal(std::weak_ptr<TerminalDelegate> delegate,
                           const TerminalOptions& options,
                           WatchdogHandler synchronizedOutputWatchdogHandler,
                           ScrollHandler scrollHandler)
    : Terminal(std::move(delegate), options),
      synchronizedOutputWatchdogHandler_(std::move(synchronizedOutputWatchdogHandler)),
      scrollHandler_(std::move(scrollHandler)) {}

ViewTerminal::~ViewTerminal() = default;

void ViewTerminal::applySynchronizedOutputWatchdog(bool active, std::uint64_t generation) {
    if (synchronizedOutputWatchdogHandler_) synchronizedOutputWatchdogHandler_(active, generation);
}

void ViewTerminal::scrollPositionChanged() {
    if (scrollHandler_) scrollHandler_(*this);
}

}  // namespace tervix
