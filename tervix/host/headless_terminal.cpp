/*
 * Connects a Terminal to a LocalProcess by acting as the delegate of both. Output arrives in
 * dataReceived and is parsed under the callback lock and then the terminal lock; replies the
 * terminal makes go straight back to the process. User input takes a separate path that first
 * updates the prompt state and then writes the bytes. Size changes are applied to the terminal
 * first and then passed on to the process.
 */
#include "tervix/host/headless_terminal.h"

#include <algorithm>
#include <limits>

#include "tervix/host/input_submission.h"

namespace tervix {
namespace {

// Limits a value to what a winsize field can hold. A plain cast would wrap, turning 70000 into
// 4464; here it becomes 65535, and negative values become 0.
std::uint16_t clampToU16(long value) {
    return static_cast<std::uint16_t>(
        std::clamp<long>(value, 0, std::numeric_limits<std::uint16_t>::max()));
}

}  // namespace

// Construction has two steps because the terminal and the process both need a shared_ptr to the
// host, which does not exist while the constructor runs. terminal_ is null until it is set here,
// so the constructor must not use it.
std::shared_ptr<HeadlessTerminal> HeadlessTerminal::create(std::shared_ptr<SerialWorkQueue> queue,
                                                           const TerminalOptions& options,
                                                           bool directDelivery,
                                                           LaunchFailure onLaunchFailure,
                                                           End onEnd) {
    std::shared_ptr<HeadlessTerminal> host(new HeadlessTerminal(
        std::move(queue), directDelivery, std::move(onLaunchFailure), std::move(onEnd)));
    host->terminal_ = std::make_unique<Terminal>(host, options);
    host->process = LocalProcess::create(host, host->deliveryQueue_, directDelivery);
    return host;
}

HeadlessTerminal::HeadlessTerminal(std::shared_ptr<SerialWorkQueue> queue, bool directDelivery,
                                   LaunchFailure onLaunchFailure, End onEnd)
    : onEnd(std::move(onEnd)),
      deliveryQueue_(LocalProcess::effectiveDeliveryQueue(std::move(queue))),
      directDelivery_(directDelivery),
      onLaunchFailure_(std::move(onLaunchFailure)) {}

// The explicit reset is needed because process is declared before terminal_: members are destroyed
// in reverse order, so terminal_ would otherwise go first.
HeadlessTerminal::~HeadlessTerminal() {
    // The process ends the program and stops its threads before the terminal
    // they feed goes away.
    process.reset();
}

// Runs the body directly if this thread already holds the terminal lock, and takes the lock
// otherwise. This lets getWindowSize be called both from inside locked code and from
// updatePixelGeometry, which has released the lock by then.
template <typename Body>
decltype(auto) HeadlessTerminal::withTerminalLock(Body&& body) {
    if (terminal_->terminalLock().isHeldByCurrentThread()) return std::forward<Body>(body)();
    return terminal_->terminalLock().withLock(std::forward<Body>(body));
}

// ---- Output and the program's end ----

void HeadlessTerminal::dataReceived(std::span<const std::uint8_t> slice) {
    std::lock_guard callbacks(callbackLock_);
    terminal_->terminalLock().withLock([&] { terminal_->feed(slice); });
}

// A handler replaces the default message completely. The recursive callback lock allows the
// default handling to call dataReceived on the same thread.
void HeadlessTerminal::processFailedToStart(LocalProcess& source, const LocalProcessError& error) {
    std::lock_guard callbacks(callbackLock_);
    if (onLaunchFailure_) {
        onLaunchFailure_(error);
        return;
    }
    LocalProcessDelegate::processFailedToStart(source, error);
}

void HeadlessTerminal::processTerminated(LocalProcess& /*source*/, std::optional<int> exitCode) {
    std::lock_guard callbacks(callbackLock_);
    if (onEnd) onEnd(exitCode);
}

// ---- Input ----

void HeadlessTerminal::registerInput(std::span<const std::uint8_t> bytes) {
    if (!scanUserInputForSubmission(bytes)) return;
    Buffer& buffer = terminal_->buffer();
    if (buffer.semanticInput == SemanticInputState::armed)
        buffer.semanticInput = SemanticInputState::submitted;
}

void HeadlessTerminal::send(std::span<const std::uint8_t> data) {
    // The queued task may run after the caller's bytes are gone, so it gets its own copy. It holds
    // the host weakly and does nothing if the host has been destroyed.
    std::vector<std::uint8_t> copy(data.begin(), data.end());
    if (directDelivery_) {
        terminal_->terminalLock().withLock([&] { registerInput(copy); });
    } else {
        deliveryQueue_->post([weak = weak_from_this(), copy] {
            if (const auto self = weak.lock())
                self->terminal_->terminalLock().withLock([&] { self->registerInput(copy); });
        });
    }
    // Written after the registration is done or queued, so the prompt state is updated ahead of
    // output the program sends in answer. The local shared_ptr keeps the process alive during the
    // call.
    if (const auto p = process) p->send(copy);
}

void HeadlessTerminal::send(std::string_view text) {
    send(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                       text.size()));
}

void HeadlessTerminal::send(Terminal& /*source*/, std::span<const std::uint8_t> data) {
    // Replies are not the user's input: no registration.
    if (const auto p = process) p->send(data);
}

// ---- Size, visibility, scrollback ----

winsize HeadlessTerminal::getWindowSize() {
    return withTerminalLock([&] {
        winsize size{};
        size.ws_row = clampToU16(terminal_->rows());
        size.ws_col = clampToU16(terminal_->cols());
        if (const auto& geometry = terminal_->pixelGeometry()) {
            // The product is formed as long and then clamped. With 80 columns of 8 pixels the
            // width is 640; without a geometry the zero-initialised pixel fields stay 0.
            size.ws_xpixel = clampToU16(static_cast<long>(terminal_->cols()) * geometry->cellWidth);
            size.ws_ypixel = clampToU16(static_cast<long>(terminal_->rows()) * geometry->cellHeight);
        }
        return size;
    });
}

void HeadlessTerminal::updatePixelGeometry(int cellWidth, int cellHeight) {
    if (cellWidth <= 0 || cellHeight <= 0) return;
    const bool changed = terminal_->terminalLock().withLock([&] {
        const auto& geometry = terminal_->pixelGeometry();
        if (geometry && geometry->cellWidth == cellWidth && geometry->cellHeight == cellHeight)
            return false;
        // The grid keeps its columns and rows; only the cell size differs.
        terminal_->resize(terminal_->cols(), terminal_->rows(),
                          CellPixelSize{cellWidth, cellHeight});
        return true;
    });
    // The program's terminal carries the new pixel size too.
    if (changed)
        if (const auto p = process) p->updateWindowSize(getWindowSize());
}

void HeadlessTerminal::setTerminalVisibility(TerminalVisibility visibility) {
    terminal_->terminalLock().withLock([&] { terminal_->setTerminalVisibility(visibility); });
}

// No value and negative values both mean no history. The new size goes into the options and also
// into the normal buffer, whichever buffer is showing.
void HeadlessTerminal::changeScrollback(std::optional<int> lines) {
    withTerminalLock([&] {
        const int history = std::max(0, lines.value_or(0));
        TerminalOptions options = terminal_->options();
        options.scrollback = history;
        terminal_->setOptions(options);
        terminal_->normalBuffer().changeHistorySize(history);
        terminal_->updateFullScreen();
    });
}

// ---- Other terminal reports ----

bool HeadlessTerminal::isProcessTrusted(Terminal& /*source*/) {
    return trustScreenReads_;
}

void HeadlessTerminal::hostCurrentDirectoryUpdated(Terminal& source) {
    dir = source.hostCurrentDirectory();
}

void HeadlessTerminal::createImageFromBitmap(Terminal& source, std::vector<std::uint8_t>& bytes,
                                             int width, int height) {
    // The id is used up even when no image results, so ids can have gaps but a failed one is not
    // given out again. The bytes are moved from, so the caller cannot rely on their contents
    // afterwards.
    auto image = TerminalRasterImage::make(nextImageId_++, width, height, std::move(bytes));
    if (!image) return;
    const auto& geometry = source.pixelGeometry();
    const bool known = geometry && geometry->cellWidth > 0 && geometry->cellHeight > 0;
    const int cw = known ? geometry->cellWidth : kDefaultCellWidth;
    const int ch = known ? geometry->cellHeight : kDefaultCellHeight;
    // Shown at its own size, or at the terminal's width when it is wider.
    const ImageSizeRequest w = width > cw * source.cols()
                                   ? ImageSizeRequest{ImageSizeRequest::Kind::percent, 100}
                                   : ImageSizeRequest{};
    source.insertRasterImage(image, cw, ch, w, ImageSizeRequest{}, true);
}

}  // namespace tervix
