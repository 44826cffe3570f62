// Between a LocalProcess and its view: the process knows only this object
// (weakly, as its delegate); output is parsed into the view's terminal on
// the reader thread without touching the view, and the end and failure
// reach the view on the main thread, only while it lives.
#pragma once

#include <sys/ioctl.h>

#include <functional>
#include <memory>
#include <optional>

#include "tervix/core/frame/frame_driver_signal.h"
#include "tervix/core/frame/terminal_render_owner.h"
#include "tervix/host/local_process.h"
#include "tervix/view/diagnostics/view_diagnostics.h"

namespace tervix {

class LocalProcessTerminalViewProcessAdapter final : public LocalProcessDelegate,
                                                     public LocalProcessBorrowedDataDelegate {
  public:
    struct Parts {
        std::shared_ptr<TerminalRenderOwner> renderOwner;
        std::shared_ptr<FrameDriverSignal> frameSignal;
        std::shared_ptr<ViewDiagnosticsState> diagnostics;
        std::shared_ptr<LockedVoidCallback> outputHandler;
        std::shared_ptr<MainExecutor> executor;
        // Main thread; they look the view up themselves.
        std::function<void(const LocalProcessError&)> failureHandler;
        std::function<void(std::optional<int>)> terminationHandler;
    };

    explicit LocalProcessTerminalViewProcessAdapter(Parts parts);

    // Any thread: to the program, when there is one.
    void sendInput(std::span<const std::uint8_t> bytes);
    void setInputProcess(std::weak_ptr<LocalProcess> process);
    void setWindowSize(const winsize& size);

    void processTerminated(LocalProcess& source, std::optional<int> exitCode) override;
    void processFailedToStart(LocalProcess& source, const LocalProcessError& error) override;
    void dataReceived(std::span<const std::uint8_t> slice) override;
    void dataReceivedBorrowed(std::span<const std::uint8_t> bytes) override;
    winsize getWindowSize() override;

  private:
    Parts parts_;
    Locked<winsize> windowSize_{winsize{}};
    Locked<std::weak_ptr<LocalProcess>> inputProcess_;
};

}  // namespace tervix
