#include "tervix/view/view_terminal_delegate.h"

#include <vector>

#include "tervix/view/terminal_view.h"

namespace tervix {

ViewTerminalDelegate::ViewTerminalDelegate(std::shared_ptr<MainExecutor> executor,
                                           std::weak_ptr<TerminalViewHandle> handle)
    : executor_(std::move(executor)), handle_(std::move(handle)) {}

void ViewTerminalDelegate::send(Terminal& source, std::span<const std::uint8_t> data) {
    // On the feeding thread, with the terminal lock held: the view is only
    // looked up on the main thread, in a later turn.
    std::vector<std::uint8_t> bytes(data.begin(), data.end());
    Terminal* terminal = &source;
    executor_->post([handle = handle_, terminal, bytes = std::move(bytes)] {
        const auto alive = handle.lock();
        if (!alive || !alive->view) return;
        alive->view->diagnosticsState().withLock(
            [](TerminalViewDiagnostics& d) { ++d.mainHops; });
        alive->view->send(*terminal, bytes);
    });
}

}  // namespace tervix
