#include "tervix/view/view_terminal_delegate.h"

#include <vector>

#include "tervix/view/diagnostics/view_diagnostics.h"
#include "tervix/view/terminal_view.h"

namespace tervix {

ViewTerminalDelegate::ViewTerminalDelegate(
    std::shared_ptr<MainExecutor> executor, std::weak_ptr<TerminalViewHandle> handle,
    std::shared_ptr<ViewDiagnosticsState> diagnostics,
    std::function<std::optional<ImageCellMetrics>()> imageMetrics)
    : executor_(std::move(executor)),
      handle_(std::move(handle)),
      diagnostics_(std::move(diagnostics)),
      imageMetrics_(std::move(imageMetrics)) {}

void ViewTerminalDelegate::send(Terminal& source, std::span<const std::uint8_t> data) {
    // On the feeding thread, with the terminal lock held: the view is only
    // looked up on the main thread, in a later turn.
    std::vector<std::uint8_t> bytes(data.begin(), data.end());
    Terminal* terminal = &source;
    std::weak_ptr<ViewDiagnosticsState> diagnostics = diagnostics_;
    executor_->post([handle = handle_, diagnostics, terminal, bytes = std::move(bytes)] {
        const auto alive = handle.lock();
        if (!alive || !alive->view) return;
        if (const auto counts = diagnostics.lock()) counts->countMainHop();
        alive->view->send(*terminal, bytes);
    });
}

void ViewTerminalDelegate::createImageFromBitmap(Terminal& source, std::vector<std::uint8_t>& bytes,
                                                 int width, int height) {
    tervix::createImageFromBitmap(source, bytes, width, height, imageMetrics_());
}

void ViewTerminalDelegate::createImage(Terminal& source, std::span<const std::uint8_t> data,
                                       ImageSizeRequest width, ImageSizeRequest height,
                                       bool preserveAspectRatio) {
    tervix::createImage(source, data, width, height, preserveAspectRatio, imageMetrics_());
}

}  // namespace tervix
