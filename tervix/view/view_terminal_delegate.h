// What the view's terminal calls while it parses (on the feeding thread,
// with the terminal lock held). Anything that reaches the view goes to the
// main thread first; the view may be gone by then, and the hop finds it so.
#pragma once

#include <memory>

#include "tervix/core/frame/main_executor.h"
#include "tervix/core/terminal/terminal_delegate.h"

namespace tervix {

class TerminalView;

// Main thread: points at the view until the view is destroyed.
struct TerminalViewHandle {
    TerminalView* view = nullptr;
};

class ViewTerminalDelegate final : public TerminalDelegate {
  public:
    ViewTerminalDelegate(std::shared_ptr<MainExecutor> executor,
                         std::weak_ptr<TerminalViewHandle> handle);

    void send(Terminal& source, std::span<const std::uint8_t> data) override;

  private:
    std::shared_ptr<MainExecutor> executor_;
    std::weak_ptr<TerminalViewHandle> handle_;
};

}  // namespace tervix
