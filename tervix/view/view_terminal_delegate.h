// What the view's terminal calls while it parses (on the feeding thread,
// with the terminal lock held). Anything that reaches the view goes to the
// main thread first; the view may be gone by then, and the hop finds it so.
// Inline images are placed into the buffer at once, on the parsing thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <mutex>

#include "tervix/core/frame/main_executor.h"
#include "tervix/core/terminal/terminal_delegate.h"
#include "tervix/view/clipboard/kitty_clipboard_bridge.h"
#include "tervix/view/images/inline_image.h"

namespace tervix {

class TerminalView;
class ViewDiagnosticsState;
class TerminalViewInput;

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

    // The view's input answers what follows while it is attached: the view
    // attaches it once built and detaches it first thing in its destructor,
    // which waits for a call under way to finish.
    void attachInput(TerminalViewInput* input);

    void setTerminalTitle(Terminal& source, const std::string& title) override;
    void hostCurrentDirectoryUpdated(Terminal& source) override;
    void sizeChanged(Terminal& source) override;
    void bufferActivated(Terminal& source) override;
    void synchronizedOutputChanged(Terminal& source, bool active) override;
    void bell(Terminal& source) override;
    void cursorStyleChanged(Terminal& source, CursorStyle newStyle) override;
    void iTermContent(Terminal& source, std::span<const std::uint8_t> content) override;
    void selectionChanged(Terminal& source) override;
    void kittyAnimationFrameChanged(Terminal& source) override;
    void programStatusChanged(Terminal& source,
                              const std::vector<TerminalProgramStatus>& records) override;
    bool allowsScreenReads(Terminal& source) override;
    std::optional<CellPixelSize> cellSizeInPixels(Terminal& source) override;
    std::optional<std::vector<std::uint8_t>> windowCommand(
        Terminal& source, const WindowManipulationCommand& command) override;
    void mouseModeChanged(Terminal& source) override;
    void setForegroundColor(Terminal& source, Color color) override;
    void setBackgroundColor(Terminal& source, Color color) override;
    std::pair<Color, Color> getColors(Terminal& source) override;
    void clipboardCopy(Terminal& source, std::span<const std::uint8_t> content) override;
    std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal& source) override;
    void progressReport(Terminal& source, const ProgressReport& report) override;

    // The kitty clipboard protocol, served by the view's bridge.
    KittyClipboardBridge& kittyClipboard() { return *kittyClipboard_; }
    KittyClipboardCapabilities kittyClipboardCapabilities(Terminal& source) override;
    bool kittyClipboardAvailableMimeTypes(
        Terminal& source, KittyClipboardLocation location,
        std::function<void(std::optional<std::vector<std::string>>)> completion) override;
    bool kittyClipboardRead(Terminal& source, KittyClipboardLocation location,
                            const std::string& mimeType,
                            std::function<void(KittyClipboardReadResult)> completion) override;
    bool kittyClipboardWrite(Terminal& source, KittyClipboardLocation location,
                             const KittyClipboardWriteContent& content,
                             std::function<void(KittyClipboardWriteResult)> completion) override;
    bool kittyClipboardRequestPermission(
        Terminal& source, const KittyClipboardPermissionRequest& request,
        std::function<void(KittyClipboardPermissionResult)> completion) override;

  private:
    // Runs the work on a later main-thread turn while the view lives.
    template <typename Work>
    void onView(Work work);

    std::shared_ptr<MainExecutor> executor_;
    std::weak_ptr<TerminalViewHandle> handle_;
    std::shared_ptr<ViewDiagnosticsState> diagnostics_;
    std::function<std::optional<ImageCellMetrics>()> imageMetrics_;
    // A leaf lock, held across the input's answer: the answer never waits
    // for the main thread.
    std::mutex inputMutex_;
    TerminalViewInput* input_ = nullptr;
    std::shared_ptr<KittyClipboardBridge> kittyClipboard_;
};

}  // namespace tervix
