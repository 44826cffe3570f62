/*
 * Stands between the process and the view so that neither calls the other's thread directly.
 * Output is parsed on the calling thread, while the program's end or failed start is posted to the
 * executor. The input process and the window size are shared between threads, each behind its own
 * lock.
 */
#include "tervix/view/local_process_terminal_view_adapter.h"

namespace tervix {

LocalProcessTerminalViewProcessAdapter::LocalProcessTerminalViewProcessAdapter(Parts parts)
    : parts_(std::move(parts)) {}

void LocalProcessTerminalViewProcessAdapter::sendInput(std::span<const std::uint8_t> bytes) {
    // The lock is held during the send, so setInputProcess waits for it. Input is dropped if the
    // process is gone or was never set.
    inputProcess_.withLock([&](const std::weak_ptr<LocalProcess>& weak) {
        if (const auto process = weak.lock()) process->send(bytes);
    });
}

void LocalProcessTerminalViewProcessAdapter::setInputProcess(std::weak_ptr<LocalProcess> process) {
    inputProcess_.withLock([&](std::weak_ptr<LocalProcess>& weak) { weak = std::move(process); });
}

void LocalProcessTerminalViewProcessAdapter::setWindowSize(const winsize& size) {
    windowSize_.withLock([&](winsize& stored) { stored = size; });
}

winsize LocalProcessTerminalViewProcessAdapter::getWindowSize() {
    return windowSize_.withLock([](const winsize& stored) { return stored; });
}

void LocalProcessTerminalViewProcessAdapter::processTerminated(LocalProcess& /*source*/,
                                                               std::optional<int> exitCode) {
    // The handler is copied into the task, which therefore does not need the adapter to be alive
    // when it runs.
    parts_.executor->post([handler = parts_.terminationHandler, exitCode] { handler(exitCode); });
}

void LocalProcessTerminalViewProcessAdapter::processFailedToStart(LocalProcess& /*source*/,
                                                                  const LocalProcessError& error) {
    // The error arrives by reference and is copied, as the task may run after this call has
    // returned.
    parts_.executor->post([handler = parts_.failureHandler, error] { handler(error); });
}

void LocalProcessTerminalViewProcessAdapter::dataReceived(std::span<const std::uint8_t> slice) {
    dataReceivedBorrowed(slice);
}

void LocalProcessTerminalViewProcessAdapter::dataReceivedBorrowed(
    std::span<const std::uint8_t> bytes) {
    // The driver wakes before, so it ticks while a long batch parses, and is
    // asked for a frame after, which shows the final state at once.
    parts_.frameSignal->publish(FrameDriverSignal::outputStarting);
    parts_.renderOwner->feed(bytes);
    parts_.diagnostics->countFeed(static_cast<std::int64_t>(bytes.size()));
    // Called after the feed, so the handler finds the batch already parsed.
    parts_.outputHandler->call();
    parts_.frameSignal->publish(FrameDriverSignal::frameRequested);
}

}  // namespace tervix
