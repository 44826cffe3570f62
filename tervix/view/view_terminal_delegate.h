// What the view's terminal calls while it parses (on the feeding thread,
// with the terminal lock held). Anything that reaches the view goes to the
// main thread first; the view may be gone by then, and the hop finds it so.
// Inline images are placed into the buffer at once, on the parsing thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "tervix/core/frame/main_executor.h"
#include "tervix/core/terminal/terminal_delegate.h"
#include "tervix/view/images/inline_image.h"

namespace tervix {

class TerminalView;
class ViewDiagnosticsState;

// Main thread: points at the view until the view is destroyed.
struct TerminalViewHandle {
    TerminalView* view = nullptr;
};

class ViewTerminalDelegate final : public TerminalDelegate {
  public:
    // imageMetrics: the view's cell size and scale, from any thread; none
    // until the view has measured its font.
    ViewTerminalDelegate(std::shared_ptr<MainExecutor> executor,
                         std::weak_ptr<TerminalViewHandle> handle,
                         std::shared_ptr<ViewDiagnosticsState> diagnostics,
                         std::function<std::optional<ImageCellMetrics>()> imageMetrics);

    void send(Terminal& source, std::span<const std::uint8_t> data) override;
    void createImageFromBitmap(Terminal& source, std::vector<std::uint8_t>& bytes, int width,
                               int height) override;
    void createImage(Terminal& source, std::span<const std::uint8_t> data, ImageSizeRequest width,
                     ImageSizeRequest height, bool preserveAspectRatio) override;

  private:
    std::shared_ptr<MainExecutor> executor_;
    std::weak_ptr<TerminalViewHandle> handle_;
    std::shared_ptr<ViewDiagnosticsState> diagnostics_;
    std::function<std::optional<ImageCellMetrics>()> imageMetrics_;
};

}  // namespace tervix
