/*
 * Connects the view to its input controller in both directions and carries what the terminal
 * reports from the parsing thread to the main thread. Calls made under the terminal lock store
 * their data in a small locked box where there is some, then post an event or a hop;
 * applyTerminalEvent and the hop's lambda finish the work on the main thread, mostly by calling
 * the view's delegate. Hops hold a weak handle to the input, which expires when the input is
 * destroyed. The components reach the terminal, the selection and the cell size through the host
 * methods at the end, which forward to the view.
 */
#include "tervix/view/terminal_view_input.h"

#include <QDir>
#include <QWidget>

#include <cmath>
#include <cstdio>

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/view/input/delegate_responses.h"
#include "tervix/view/input/link_opener.h"
#include "tervix/view/input/preedit_overlay.h"
#include "tervix/view/input/progress_bar_view.h"
#include "tervix/view/input/terminal_scroller.h"
#include "tervix/view/terminal_view.h"
#include "tervix/view/view_font.h"

namespace tervix {

// The view must already have its terminal, since its lock is taken below. self_ owns a small cell
// holding this pointer, not the input itself; hops keep weak references to that cell.
TerminalViewInput::TerminalViewInput(TerminalView& view)
    : view_(view), controller_(new view::TerminalInputController(*this)),
      self_(std::make_shared<TerminalViewInput*>(this)) {
    controller_->openLink = [this](const view::ClickedLink& link) { openClickedLink(link); };
    controller_->clipboard().sendPasteEvent = [this](view::ClipboardLocation location) {
        return view_.sendKittyPasteEvent(location == view::ClipboardLocation::primary
                                             ? KittyClipboardLocation::primary
                                             : KittyClipboardLocation::standard);
    };
    view::TerminalScroller& scroller = controller_->scroller();
    scroller.reducesMotion = [this] { return view_.reduceMotion(); };
    scroller.setScrollerStyle(view_.scrollerStyle());
    // The terminal reported its first mouse mode before the input existed.
    Terminal& t = terminal();
    // The mode is read under the lock, as in mouseModeChangedLocked; the widget's tracking is
    // updated after it, as applyTerminalEvent does for later changes.
    t.terminalLock().withLock([&] { controller_->mouse().mouseModeChangedLocked(); });
    controller_->updateMouseTracking();
}

// The order matters. Detaching stops events first, then dropping self_ makes hops still in the
// queue do nothing. The overlays are reached through the controller, so the controller is deleted
// last.
TerminalViewInput::~TerminalViewInput() {
    detach();
    self_.reset();
    // The overlays refer to the controller's components: they go with it,
    // before the view's own children are torn down.
    delete &controller_->scroller();
    delete &controller_->progressBar();
    delete &controller_->preeditOverlay();
    delete controller_;
}

void TerminalViewInput::detach() { controller_->detach(); }

void TerminalViewInput::uiClosed() {
    controller_->detach();
    // The bar is told to remove its progress but stays allocated until the destructor deletes it.
    controller_->progressBar().apply(ProgressReportState::remove, std::nullopt);
}

// ---- Main thread ----

void TerminalViewInput::applyTerminalEvent(TerminalEvent event) {
    // Events carry no data, so a handler reads the state as it is now, which may be newer than
    // when the event was posted.
    switch (event) {
        case TerminalEvent::bufferActivated:
            // The other buffer has a different scrollback.
            refreshScroller();
            break;
        case TerminalEvent::mouseModeChanged: controller_->updateMouseTracking(); break;
        case TerminalEvent::bell: controller_->deliverBell(); break;
        case TerminalEvent::programStatusChanged: {
            // The records are copied out so that the box is unlocked while the delegate runs; the
            // delegate may well call programStatusRecords, which takes the same lock.
            auto records = programStatus_.withLock(
                [](const std::vector<TerminalProgramStatus>& r) { return r; });
            if (auto* d = view_.terminalDelegate()) d->programStatusChanged(view_, records);
            break;
        }
    }
}

void TerminalViewInput::applyScrollerState(const ScrollerState& state) {
    controller_->applyScrollerState(state.isEnabled, state.doubleValue, state.knobProportion);
}

void TerminalViewInput::openClickedLink(const view::ClickedLink& link) {
    const view::LinkResolution resolution =
        view::resolveLink(link.link, workingDirectory(), QDir::homePath().toStdString());
    if (!resolution.target) {
        std::fprintf(stderr, "Tervix: link not opened: %s\n", resolution.refusal->reason.c_str());
        return;
    }
    const view::LinkTarget& target = *resolution.target;
    // A hyperlink's text may say anything: its target is shown first.
    if (link.isExplicit && controller_->confirmOpenLink && !controller_->confirmOpenLink(target.url))
        return;
    // The delegate gets what it can open without the pane's directory: a
    // URL, or a file's absolute path with its position.
    std::string resolved = target.url;
    if (target.kind == view::LinkTarget::Kind::file) {
        resolved = target.path;
        if (target.line) resolved += ":" + std::to_string(*target.line);
        if (target.line && target.column) resolved += ":" + std::to_string(*target.column);
    }
    if (auto* d = view_.terminalDelegate()) d->requestOpenLink(view_, resolved, link.params);
}

void TerminalViewInput::refreshScroller() {
    // Without a terminal there is no position to show, so neither the scroller nor a redraw is
    // requested.
    if (!view_.terminal()) return;
    view_.renderOwner().mailbox().requestScrollerUpdate();
    view_.requestRedraw();
}

// ---- Parsing thread, terminal lock held ----

void TerminalViewInput::postLocked(TerminalEvent event) { view_.eventQueue().post(event); }

void TerminalViewInput::mouseModeChangedLocked() {
    // The controller's mouse state changes at once, in step with the parser; the widget's tracking
    // belongs to the main thread and follows through the event.
    controller_->mouse().mouseModeChangedLocked();
    view_.eventQueue().post(TerminalEvent::mouseModeChanged);
}

std::vector<TerminalProgramStatus> TerminalViewInput::programStatusRecords() const {
    return programStatus_.withLock([](const std::vector<TerminalProgramStatus>& r) { return r; });
}

void TerminalViewInput::programStatusChangedLocked(
    const std::vector<TerminalProgramStatus>& records) {
    // Stored before the event is posted, so the main thread finds these records or later ones.
    // Posted first, the event could be handled with the old list.
    programStatus_.withLock([&](std::vector<TerminalProgramStatus>& r) { r = records; });
    view_.eventQueue().post(TerminalEvent::programStatusChanged);
}

std::optional<std::vector<std::uint8_t>> TerminalViewInput::windowCommandLocked(
    Terminal& source, const WindowManipulationCommand& command) {
    // The last argument is true when the program's terminal introduces its sequences with the
    // single byte 0x9b instead of ESC and a bracket.
    return view::windowCommandReply(command, cellSizeInPixelsLocked(), source.cols(), source.rows(),
                                    source.csiIntroducer() == "\x9b");
}

std::optional<CellPixelSize> TerminalViewInput::cellSizeInPixelsLocked() {
    // Reads a cached size, because widgets and their fonts may not be asked from the parsing
    // thread.
    return view_.crossThreadState().cachedCellPixelSize;
}

// Builds the answer in layers: the terminal's own colours, then the view's cached pair in place of
// both, then whichever colour the program has set and the view has not yet applied. With a cached
// white on black and a pending blue background, the result is white on blue.
std::pair<Color, Color> TerminalViewInput::colorsLocked(Terminal& source) {
    std::pair<Color, Color> colors{source.foregroundColor(), source.backgroundColor()};
    if (const auto native = view_.crossThreadState().cachedNativeColors) colors = *native;
    programColors_.withLock([&](const ProgramColors& set) {
        if (set.foreground) colors.first = *set.foreground;
        if (set.background) colors.second = *set.background;
    });
    return colors;
}

void TerminalViewInput::programColorSetLocked(bool foreground, Color color) {
    programColors_.withLock(
        [&](ProgramColors& set) { (foreground ? set.foreground : set.background) = color; });
}

// Drops a pending colour once the view has applied it, but only if it is still the latest. If the
// program sets red and then green, the hop for red finds green pending and leaves it; the hop for
// green clears it.
void TerminalViewInput::programColorApplied(bool foreground, Color color) {
    programColors_.withLock([&](ProgramColors& set) {
        std::optional<Color>& pending = foreground ? set.foreground : set.background;
        // A later colour still waits for its own hop.
        if (pending == color) pending.reset();
    });
}

void TerminalViewInput::clipboardCopyLocked(std::span<const std::uint8_t> content) {
    if (!controller_->clipboard().settings.allowOsc52Write) return;
    // The span is good only for the duration of this call, so the bytes are copied into the hop.
    view_.onMain(
        [handle = std::weak_ptr<TerminalViewInput*>(self_),
         bytes = std::vector<std::uint8_t>(content.begin(), content.end())] {
            // The lock keeps the pointer cell alive, not the input. That is enough because the
            // input is destroyed on the main thread, where this also runs.
            const auto alive = handle.lock();
            if (!alive) return;
            TerminalView& view = (*alive)->view_;
            if (auto* d = view.terminalDelegate()) d->clipboardCopy(view, bytes);
        },
        "clipboardCopy(source:content:)");
}

void TerminalViewInput::clipboardReadLocked() {
    // Checked here to spare a hop when reads are off, and again on the main thread before the
    // clipboard is touched.
    if (!controller_->clipboard().settings.allowOsc52Read) return;
    view_.onMain(
        [handle = std::weak_ptr<TerminalViewInput*>(self_)] {
            const auto alive = handle.lock();
            if (!alive) return;
            TerminalViewInput& input = **alive;
            // The setting may have changed meanwhile.
            if (!input.controller_->clipboard().settings.allowOsc52Read) return;
            auto* d = input.view_.terminalDelegate();
            const auto bytes = d ? d->clipboardRead(input.view_) : std::nullopt;
            // With no delegate, or one that declines, the program gets no reply. An empty
            // clipboard that the delegate does return is still answered.
            if (!bytes) return;
            const std::string reply = view::ClipboardInput::osc52Reply(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            input.sendInput(std::span(reinterpret_cast<const std::uint8_t*>(reply.data()),
                                      reply.size()));
        },
        "clipboardRead(source:)");
}

// ---- The host of the input components ----

Terminal& TerminalViewInput::terminal() { return *view_.terminal(); }

SelectionService& TerminalViewInput::selection() { return *view_.selection(); }

void TerminalViewInput::sendInput(std::span<const std::uint8_t> bytes) { view_.send(bytes); }

void TerminalViewInput::sendToDelegate(std::span<const std::uint8_t> bytes) {
    view_.send(terminal(), bytes);
}

void TerminalViewInput::requestFrame() { view_.requestRedraw(); }

std::optional<view::CellMetrics> TerminalViewInput::cellMetrics() const {
    const std::optional<FrameSize> cell = view_.cellDimension();
    // No metrics are given until the view knows its cell size, so callers must handle their
    // absence.
    if (!cell) return std::nullopt;
    return view::CellMetrics{cell->width, cell->height, double(view_.width()),
                             double(view_.height()), view_.backingScale()};
}

BidiHostPolicy TerminalViewInput::bidiHostPolicy() const { return view_.bidiHostPolicy(); }

QWidget& TerminalViewInput::widget() { return view_; }

QRect TerminalViewInput::caretRect() {
    // Before the cell size is known an 8 by 16 cell stands in, so the caller still gets a usable
    // rectangle.
    const FrameSize cell = view_.cellDimension().value_or(FrameSize{8, 16});
    Terminal& t = terminal();
    const auto [x, y] = t.terminalLock().withLock([&] { return t.getCursorLocation(); });
    // The corner is rounded down and the size up to whole pixels: column 3, row 2 with cells of
    // 8.4 by 17 gives x 25, y 34, width 9, height 17.
    return QRect(int(std::floor(x * cell.width)), int(std::floor(y * cell.height)),
                 int(std::ceil(cell.width)), int(std::ceil(cell.height)));
}

QFont TerminalViewInput::normalFont() { return view_.terminalFont(); }

// The terminal's default colours are what the frame draws with (the view
// hands its own to the terminal when they are set).
QColor TerminalViewInput::defaultForeground() { return terminalDefaultColor(true); }

QColor TerminalViewInput::defaultBackground() { return terminalDefaultColor(false); }

QColor TerminalViewInput::terminalDefaultColor(bool foreground) {
    Terminal& t = terminal();
    // The colour is copied out under the lock, since the parsing thread may change it meanwhile.
    const Color c = t.terminalLock().withLock(
        [&] { return foreground ? t.foregroundColor() : t.backgroundColor(); });
    return TerminalViewColor::qColor(c);
}

void TerminalViewInput::viewportMoved(double position, bool /*notifyAccessibility*/) {
    refreshScroller();
    if (auto* d = view_.terminalDelegate()) d->scrolled(view_, position);
}

void TerminalViewInput::scrollbackChanged(double position) {
    refreshScroller();
    // The scrollback's size moves the viewport's place in it.
    if (auto* d = view_.terminalDelegate()) d->scrolled(view_, position);
    view_.requestRedraw();
}

void TerminalViewInput::performFindAction(view::ViewAction action) {
    view_.performFindAction(action);
}

void TerminalViewInput::bell() {
    // Without a delegate a sound bell is silent.
    if (auto* d = view_.terminalDelegate()) d->bell(view_);
}

std::optional<std::string> TerminalViewInput::workingDirectory() {
    Terminal& t = terminal();
    // Takes the terminal lock itself, so it is meant for main-thread callers and not for the
    // Locked calls.
    return t.terminalLock().withLock([&] { return t.hostCurrentDirectory(); });
}

}  // namespace tervix
