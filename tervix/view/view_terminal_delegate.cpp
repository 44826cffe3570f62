/*
 * Takes what the terminal reports while it parses and passes it on by several routes. Work for the
 * view is packed with copies of its data and posted to the main executor, where the weak handle
 * tells whether the view still exists. Events and questions for the input are handled at once on
 * the calling thread under inputMutex_, the same lock attachInput() takes to swap the input. Kitty
 * clipboard calls go to the bridge, and inline images go straight to the image functions. A colour
 * change takes two routes: the input hears of it first, the view in a later turn.
 */
#include "tervix/view/view_terminal_delegate.h"

#include <vector>

#include "tervix/core/terminal/terminal.h"
#include "tervix/view/caret/caret_view.h"
#include "tervix/view/diagnostics/view_diagnostics.h"
#include "tervix/view/input/delegate_responses.h"
#include "tervix/view/terminal_view.h"
#include "tervix/view/terminal_view_input.h"
#include "tervix/view/view_font.h"

namespace tervix {

// The bridge is built from the members executor_ and handle_, since the parameters have been moved
// from by then. Both members must therefore stay declared ahead of kittyClipboard_ in the class.
ViewTerminalDelegate::ViewTerminalDelegate(
    std::shared_ptr<MainExecutor> executor, std::weak_ptr<TerminalViewHandle> handle,
    std::shared_ptr<ViewDiagnosticsState> diagnostics,
    std::function<std::optional<ImageCellMetrics>()> imageMetrics)
    : executor_(std::move(executor)),
      handle_(std::move(handle)),
      diagnostics_(std::move(diagnostics)),
      imageMetrics_(std::move(imageMetrics)),
      kittyClipboard_(std::make_shared<KittyClipboardBridge>(executor_, handle_)) {}

void ViewTerminalDelegate::send(Terminal& source, std::span<const std::uint8_t> data) {
    // On the feeding thread, with the terminal lock held: the view is only
    // looked up on the main thread, in a later turn.
    std::vector<std::uint8_t> bytes(data.begin(), data.end());
    // A bare pointer does not keep the terminal alive; the hop uses it only after it has found the
    // view.
    Terminal* terminal = &source;
    // Held weakly so that a queued hop does not prolong the life of the counters. A hop is counted
    // only once it has found its view.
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
    // The tervix:: prefix is needed: inside the class the plain name finds this method and hides
    // the free function. The metrics are asked for anew with each image and may be none.
    tervix::createImageFromBitmap(source, bytes, width, height, imageMetrics_());
}

void ViewTerminalDelegate::createImage(Terminal& source, std::span<const std::uint8_t> data,
                                       ImageSizeRequest width, ImageSizeRequest height,
                                       bool preserveAspectRatio) {
    tervix::createImage(source, data, width, height, preserveAspectRatio, imageMetrics_());
}

// The work must own what it captures, because the caller's spans and references may be gone when
// it runs. The posted closure is mutable so that the work may change its own captures.
template <typename Work>
void ViewTerminalDelegate::onView(Work work) {
    std::weak_ptr<ViewDiagnosticsState> diagnostics = diagnostics_;
    executor_->post([handle = handle_, diagnostics, work = std::move(work)]() mutable {
        const auto alive = handle.lock();
        // The handle may be gone, or still be there with its view pointer cleared. Locking it does
        // not hold the view itself; the view stays for the length of the call because it is also
        // destroyed on the main thread.
        if (!alive || !alive->view) return;
        if (const auto counts = diagnostics.lock()) counts->countMainHop();
        work(*alive->view);
    });
}

void ViewTerminalDelegate::attachInput(TerminalViewInput* input) {
    std::lock_guard guard(inputMutex_);
    input_ = input;
}

void ViewTerminalDelegate::setTerminalTitle(Terminal& /*source*/, const std::string& title) {
    onView([title](TerminalView& view) {
        if (auto* d = view.terminalDelegate()) d->setTerminalTitle(view, title);
    });
}

void ViewTerminalDelegate::hostCurrentDirectoryUpdated(Terminal& source) {
    // Read now, under the terminal lock; by the time the hop runs, the feeding thread may have
    // moved on.
    onView([directory = source.hostCurrentDirectory()](TerminalView& view) {
        if (auto* d = view.terminalDelegate()) d->hostCurrentDirectoryUpdate(view, directory);
    });
}

void ViewTerminalDelegate::sizeChanged(Terminal& source) {
    // The size is captured per call, so two quick changes report two sizes and not the last one
    // twice. The scroller update and redraw are requested even when the view has no delegate.
    onView([cols = source.cols(), rows = source.rows()](TerminalView& view) {
        if (auto* d = view.terminalDelegate()) d->sizeChanged(view, cols, rows);
        view.renderOwner().mailbox().requestScrollerUpdate();
        view.requestRedraw();
    });
}

void ViewTerminalDelegate::bufferActivated(Terminal& /*source*/) {
    std::lock_guard guard(inputMutex_);
    // An event that arrives while no input is attached is dropped, not queued.
    if (input_) input_->postLocked(TerminalEvent::bufferActivated);
}

void ViewTerminalDelegate::synchronizedOutputChanged(Terminal& source, bool active) {
    // Only the end of a synchronized update matters here; its start posts nothing.
    if (active) return;
    // Where the viewport is as the update ends, not when the hop runs.
    onView([position = view::scrollPositionLocked(source)](TerminalView& view) {
        view.renderOwner().mailbox().requestScrollerUpdate();
        view.requestRedraw();
        if (auto* d = view.terminalDelegate()) d->scrolled(view, position);
    });
}

void ViewTerminalDelegate::bell(Terminal& /*source*/) {
    std::lock_guard guard(inputMutex_);
    if (input_) input_->postLocked(TerminalEvent::bell);
}

void ViewTerminalDelegate::cursorStyleChanged(Terminal& /*source*/, CursorStyle newStyle) {
    onView([newStyle](TerminalView& view) {
        // The view can be without a caret view, and then the new style is not applied here.
        if (auto* caret = view.caretView()) caret->setStyle(newStyle);
    });
}

void ViewTerminalDelegate::iTermContent(Terminal& /*source*/, std::span<const std::uint8_t> content) {
    // A span owns nothing and the hop runs after this call has returned, so the bytes are copied
    // into the closure.
    onView([bytes = std::vector<std::uint8_t>(content.begin(), content.end())](TerminalView& view) {
        if (auto* d = view.terminalDelegate()) d->iTermContent(view, bytes);
    });
}

void ViewTerminalDelegate::selectionChanged(Terminal& /*source*/) {
    onView([](TerminalView& view) { view.requestRedraw(); });
}

void ViewTerminalDelegate::kittyAnimationFrameChanged(Terminal& /*source*/) {
    onView([](TerminalView& view) { view.requestRedraw(); });
}

void ViewTerminalDelegate::programStatusChanged(Terminal& /*source*/,
                                                const std::vector<TerminalProgramStatus>& records) {
    std::lock_guard guard(inputMutex_);
    if (input_) input_->programStatusChangedLocked(records);
}

bool ViewTerminalDelegate::allowsScreenReads(Terminal& /*source*/) {
    std::lock_guard guard(inputMutex_);
    // With no input attached the answer is no, so screen reads are refused by default.
    return input_ && input_->controller().allowsScreenReadsLocked();
}

std::optional<CellPixelSize> ViewTerminalDelegate::cellSizeInPixels(Terminal& /*source*/) {
    std::lock_guard guard(inputMutex_);
    if (!input_) return std::nullopt;
    return input_->cellSizeInPixelsLocked();
}

std::optional<std::vector<std::uint8_t>> ViewTerminalDelegate::windowCommand(
    Terminal& source, const WindowManipulationCommand& command) {
    // Held until the answer is complete, so a view being destroyed waits in attachInput() and does
    // not take the input away in the middle of a command.
    std::lock_guard guard(inputMutex_);
    if (!input_) return std::nullopt;
    return input_->windowCommandLocked(source, command);
}

void ViewTerminalDelegate::mouseModeChanged(Terminal& /*source*/) {
    std::lock_guard guard(inputMutex_);
    // The terminal reports its first mode while the view is building it;
    // the input reads the mode itself once it exists.
    if (input_) input_->mouseModeChangedLocked();
}

void ViewTerminalDelegate::setForegroundColor(Terminal& source, Color color) {
    // The base class runs before the lock is taken, and the inner block releases the lock before
    // the hop is posted. This keeps inputMutex_ a leaf lock, with no call made under it but the
    // input's own. The flag true stands for the foreground, false for the background.
    TerminalDelegate::setForegroundColor(source, color);
    {
        std::lock_guard guard(inputMutex_);
        if (input_) input_->programColorSetLocked(true, color);
    }
    onView([color](TerminalView& view) {
        const QColor foreground = TerminalViewColor::qColor(color);
        // The echo of the view's own setter (a theme) changes nothing here,
        // and so draws nothing again.
        if (foreground.rgba64() != view.nativeForegroundColor().rgba64()) {
            view.takeTerminalForegroundColor(foreground);
            view.colorsChanged();
        }
        // Outside the comparison on purpose: an unchanged colour is reported as applied too, to
        // match the earlier programColorSetLocked() call.
        view.input().programColorApplied(true, color);
    });
}

void ViewTerminalDelegate::setBackgroundColor(Terminal& source, Color color) {
    TerminalDelegate::setBackgroundColor(source, color);
    {
        std::lock_guard guard(inputMutex_);
        if (input_) input_->programColorSetLocked(false, color);
    }
    onView([color](TerminalView& view) {
        // A translucent background stays translucent whatever the program sets.
        QColor background = TerminalViewColor::qColor(color);
        // A terminal colour carries no alpha, so qColor() gives an opaque one. The view's alpha
        // must go in before the comparison, or a translucent background would look changed every
        // time.
        background.setAlphaF(view.nativeBackgroundColor().alphaF());
        if (background.rgba64() != view.nativeBackgroundColor().rgba64()) {
            view.takeTerminalBackgroundColor(background);
            view.colorsChanged();
        }
        view.input().programColorApplied(false, color);
    });
}

std::pair<Color, Color> ViewTerminalDelegate::getColors(Terminal& source) {
    std::lock_guard guard(inputMutex_);
    // Until an input is attached, the base class's answer is used.
    if (!input_) return TerminalDelegate::getColors(source);
    return input_->colorsLocked(source);
}

void ViewTerminalDelegate::clipboardCopy(Terminal& /*source*/,
                                         std::span<const std::uint8_t> content) {
    std::lock_guard guard(inputMutex_);
    if (input_) input_->clipboardCopyLocked(content);
}

std::optional<std::vector<std::uint8_t>> ViewTerminalDelegate::clipboardRead(Terminal& /*source*/) {
    std::lock_guard guard(inputMutex_);
    // Answered later, through the input sender.
    if (input_) input_->clipboardReadLocked();
    // None is returned with or without an input, so the caller cannot tell from it whether an
    // answer will follow.
    return std::nullopt;
}

void ViewTerminalDelegate::progressReport(Terminal& /*source*/, const ProgressReport& report) {
    std::lock_guard guard(inputMutex_);
    if (input_) input_->controller().progressReportLocked(report);
}

// ---- Kitty clipboard: the bridge's own lock only, work on the main thread ----

KittyClipboardCapabilities ViewTerminalDelegate::kittyClipboardCapabilities(Terminal& /*source*/) {
    return kittyClipboard_->capabilities();
}

bool ViewTerminalDelegate::kittyClipboardAvailableMimeTypes(
    Terminal& /*source*/, KittyClipboardLocation location,
    std::function<void(std::optional<std::vector<std::string>>)> completion) {
    // The completion now belongs to the bridge, and the returned bool is the bridge's own. The
    // terminal is not passed on, here or in the calls below.
    return kittyClipboard_->availableMimeTypes(location, std::move(completion));
}

bool ViewTerminalDelegate::kittyClipboardRead(
    Terminal& /*source*/, KittyClipboardLocation location, const std::string& mimeType,
    std::function<void(KittyClipboardReadResult)> completion) {
    return kittyClipboard_->read(location, mimeType, std::move(completion));
}

bool ViewTerminalDelegate::kittyClipboardWrite(
    Terminal& /*source*/, KittyClipboardLocation location,
    const KittyClipboardWriteContent& content,
    std::function<void(KittyClipboardWriteResult)> completion) {
    return kittyClipboard_->write(location, content, std::move(completion));
}

bool ViewTerminalDelegate::kittyClipboardRequestPermission(
    Terminal& /*source*/, const KittyClipboardPermissionRequest& request,
    std::function<void(KittyClipboardPermissionResult)> completion) {
    return kittyClipboard_->requestPermission(request, std::move(completion));
}

}  // namespace tervix
