// A Terminal driven by a program on its own pseudo-terminal, without any
// view: the program's output is parsed into the terminal, the terminal's
// replies go back to the program, the host's input is registered with the
// prompt tracking and written to the program, and the program's end is
// reported through a callback.
//
// Locks: callbackLock_ (recursive) serialises output, end and failure
// callbacks; the terminal lock is taken inside it, never the other way round.
// `dir` is written while output is parsed, with the terminal lock held: read
// it under terminal().terminalLock(). Images go into the buffer through the
// terminal's raster path (Terminal::rasterImagePlacements).
#pragma once

#include <sys/ioctl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/core/threads/locked.h"
#include "tervix/core/threads/serial_work_queue.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/host/local_process.h"

namespace tervix {

class HeadlessTerminal final : public TerminalDelegate,
                               public LocalProcessDelegate,
                               public std::enable_shared_from_this<HeadlessTerminal> {
  public:
    using LaunchFailure = std::function<void(const LocalProcessError&)>;
    using End = std::function<void(std::optional<int> exitCode)>;

    // Without onLaunchFailure a failure is shown in the terminal. The end
    // and failure callbacks run on the delivery queue (`queue`, else one of
    // the process's own). With direct delivery the output is parsed on the
    // pipeline's reader thread.
    static std::shared_ptr<HeadlessTerminal> create(std::shared_ptr<SerialWorkQueue> queue,
                                                    const TerminalOptions& options,
                                                    bool directDelivery,
                                                    LaunchFailure onLaunchFailure, End onEnd);
    ~HeadlessTerminal() override;

    Terminal& terminal() { return *terminal_; }
    // The host starts programs with process->startProcess(...).
    std::shared_ptr<LocalProcess> process;
    // Set before a program starts.
    End onEnd;
    // The program's last reported working directory (OSC 7).
    std::optional<std::string> dir;
    // Cell size in pixels for images when the terminal has no pixel geometry.
    static constexpr int kDefaultCellWidth = 8;
    static constexpr int kDefaultCellHeight = 16;

    // Whether the program may read the screen back (checksum reports). Off
    // unless the host trusts the program.
    void setTrustScreenReads(bool trusted) { trustScreenReads_ = trusted; }

    // Input from the host's user. With direct delivery the caller must not
    // hold the terminal lock.
    void send(std::span<const std::uint8_t> data);
    void send(std::string_view text);
    void changeScrollback(std::optional<int> lines);
    void setTerminalVisibility(TerminalVisibility visibility);
    // Non-positive or unchanged sizes are ignored.
    void updatePixelGeometry(int cellWidth, int cellHeight);

    // LocalProcessDelegate.
    void processFailedToStart(LocalProcess& source, const LocalProcessError& error) override;
    void processTerminated(LocalProcess& source, std::optional<int> exitCode) override;
    void dataReceived(std::span<const std::uint8_t> slice) override;
    // The grid, and in pixels the grid times the cell size when it is known
    // (0 otherwise). Safe with the terminal lock held.
    winsize getWindowSize() override;

    // TerminalDelegate.
    void send(Terminal& source, std::span<const std::uint8_t> data) override;
    bool isProcessTrusted(Terminal& source) override;
    void mouseModeChanged(Terminal& /*source*/) override {}
    void hostCurrentDirectoryUpdated(Terminal& source) override;
    void colorChanged(Terminal& /*source*/, std::optional<int> /*idx*/) override {}
    void createImageFromBitmap(Terminal& source, std::vector<std::uint8_t>& bytes, int width,
                               int height) override;

  private:
    HeadlessTerminal(std::shared_ptr<SerialWorkQueue> queue, bool directDelivery,
                     LaunchFailure onLaunchFailure, End onEnd);
    void registerInput(std::span<const std::uint8_t> bytes);
    template <typename Body>
    decltype(auto) withTerminalLock(Body&& body);

    std::unique_ptr<Terminal> terminal_;
    std::shared_ptr<SerialWorkQueue> deliveryQueue_;
    bool directDelivery_;
    LaunchFailure onLaunchFailure_;
    std::recursive_mutex callbackLock_;
    std::atomic<bool> trustScreenReads_{false};
    std::uint32_t nextImageId_ = 1;  // under the terminal lock
};

}  // namespace tervix
