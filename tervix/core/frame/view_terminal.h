// The terminal a view creates: it hands each synchronized-output state to
// the view's render owner, which applies it to its watchdog once the feed
// has released the terminal lock, and each scroll of the screen or viewport
// to the view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tervix/core/terminal/terminal.h"

namespace tervix {

class ViewTerminal final : public Terminal {
  public:
    using WatchdogHandler = std::function<void(bool active, std::uint64_t generation)>;
    using ScrollHandler = std::function<void(Terminal&)>;

    ViewTerminal(std::weak_ptr<TerminalDelegate> delegate, const TerminalOptions& options,
                 WatchdogHandler synchronizedOutputWatchdogHandler, ScrollHandler scrollHandler);
    ~ViewTerminal() override;

    void applySynchronizedOutputWatchdog(bool active, std::uint64_t generation) override;
    void scrollPositionChanged() override;

  private:
    WatchdogHandler synchronizedOutputWatchdogHandler_;
    ScrollHandler scrollHandler_;
};

}  // namespace tervix
