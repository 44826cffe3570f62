/*
 * Forwards a chosen set of delegate calls to the terminal's real host and supplies an answer of
 * its own when that host is gone. Each call locks the weak pointer afresh, so a host that is
 * replaced or destroyed during a replay is noticed at the next call. Notifications without a host
 * are dropped, while colour changes and most questions fall back to the TerminalDelegate base
 * class. The weak pointer is held by reference, so its owner must outlive this object.
 */
#include "tervix/core/terminal/replay_delegate.h"

#include "tervix/core/terminal/terminal.h"

namespace tervix {

void ReplayDelegate::showCursor(Terminal& source) {
    // The shared pointer from lock() keeps the host alive until the call returns, even if its last
    // other owner lets go meanwhile.
    if (const auto host = host_.lock()) host->showCursor(source);
}

void ReplayDelegate::hideCursor(Terminal& source) {
    if (const auto host = host_.lock()) host->hideCursor(source);
}

void ReplayDelegate::bufferActivated(Terminal& source) {
    if (const auto host = host_.lock()) host->bufferActivated(source);
}

void ReplayDelegate::synchronizedOutputChanged(Terminal& source, bool active) {
    if (const auto host = host_.lock()) host->synchronizedOutputChanged(source, active);
}

void ReplayDelegate::scheduleSynchronizedOutputTimeout(Terminal& source,
                                                       std::uint32_t milliseconds) {
    if (const auto host = host_.lock()) host->scheduleSynchronizedOutputTimeout(source, milliseconds);
}

void ReplayDelegate::selectionChanged(Terminal& source) {
    if (const auto host = host_.lock()) host->selectionChanged(source);
}

void ReplayDelegate::mouseModeChanged(Terminal& source) {
    if (const auto host = host_.lock()) host->mouseModeChanged(source);
}

void ReplayDelegate::cursorStyleChanged(Terminal& source, CursorStyle newStyle) {
    if (const auto host = host_.lock()) host->cursorStyleChanged(source, newStyle);
}

void ReplayDelegate::colorChanged(Terminal& source, std::optional<int> idx) {
    if (const auto host = host_.lock()) host->colorChanged(source, idx);
}

void ReplayDelegate::setForegroundColor(Terminal& source, Color color) {
    // Returning the host's void call makes the two paths exclusive: the base class handles the
    // colour only when no host is left, so the change is not applied twice.
    if (const auto host = host_.lock()) return host->setForegroundColor(source, color);
    TerminalDelegate::setForegroundColor(source, color);
}

void ReplayDelegate::setBackgroundColor(Terminal& source, Color color) {
    if (const auto host = host_.lock()) return host->setBackgroundColor(source, color);
    TerminalDelegate::setBackgroundColor(source, color);
}

void ReplayDelegate::setCursorColor(Terminal& source, std::optional<Color> color) {
    if (const auto host = host_.lock()) return host->setCursorColor(source, color);
    TerminalDelegate::setCursorColor(source, color);
}

void ReplayDelegate::createImageFromBitmap(Terminal& source, std::vector<std::uint8_t>& bytes,
                                           int width, int height) {
    // The bytes go on as the same mutable reference, so whatever the host does to the vector is
    // seen by the caller.
    if (const auto host = host_.lock()) host->createImageFromBitmap(source, bytes, width, height);
}

void ReplayDelegate::createImage(Terminal& source, std::span<const std::uint8_t> data,
                                 ImageSizeRequest width, ImageSizeRequest height,
                                 bool preserveAspectRatio) {
    if (const auto host = host_.lock())
        host->createImage(source, data, width, height, preserveAspectRatio);
}

bool ReplayDelegate::isProcessTrusted(Terminal& source) {
    const auto host = host_.lock();
    // Without a host the base class decides, so a replay gets the same default as a delegate that
    // does not override the question.
    return host ? host->isProcessTrusted(source) : TerminalDelegate::isProcessTrusted(source);
}

bool ReplayDelegate::allowsScreenReads(Terminal& source) {
    const auto host = host_.lock();
    return host ? host->allowsScreenReads(source) : TerminalDelegate::allowsScreenReads(source);
}

std::optional<CellPixelSize> ReplayDelegate::cellSizeInPixels(Terminal& source) {
    const auto host = host_.lock();
    // No host means no known cell size, which the caller must be ready to handle.
    return host ? host->cellSizeInPixels(source) : std::nullopt;
}

std::pair<Color, Color> ReplayDelegate::getColors(Terminal& source) {
    const auto host = host_.lock();
    return host ? host->getColors(source) : TerminalDelegate::getColors(source);
}

ByteSet ReplayDelegate::terminalControlBytesForPaste(Terminal& source) {
    const auto host = host_.lock();
    return host ? host->terminalControlBytesForPaste(source)
                : TerminalDelegate::terminalControlBytesForPaste(source);
}

KittyClipboardCapabilities ReplayDelegate::kittyClipboardCapabilities(Terminal& source) {
    const auto host = host_.lock();
    // A default-constructed value stands for the capabilities when there is no host to ask.
    return host ? host->kittyClipboardCapabilities(source) : KittyClipboardCapabilities();
}

}  // namespace tervix
