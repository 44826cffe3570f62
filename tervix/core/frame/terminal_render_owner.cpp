/*
 * Feeds bytes to a terminal and turns its state into prepared frames, which go on to a GPU
 * renderer when one is installed. The terminal, selection, search and snapshot form a session that
 * attach replaces as a whole; methods take their own reference first, so the session they work on
 * outlives a replacement. A frame starts as a mailbox request, is built by prepareFrame under the
 * render-state and terminal locks, and has its bidi finished after the terminal lock is released.
 * Where both locks are needed, the render-state lock comes first.
 */
#include "tervix/core/frame/terminal_render_owner.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "tervix/core/diagnostics/profiling.h"
#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/search/search_service.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

namespace {

// The longest exchangeRenderer waits for the installed renderer's frame semaphore before it gives
// up and keeps that renderer.
constexpr auto kRendererExchangeWait = std::chrono::seconds(5);

[[noreturn]] void ownerFailure(const char* what) {
    std::fprintf(stderr, "TerminalRenderOwner: %s\n", what);
    std::abort();
}

// Replaces one character by one, so the text keeps its length: "a", NUL, "b" becomes "a b".
std::string withoutNul(std::string text) {
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

}  // namespace

// The watchdog is built from the dependencies_ member because the parameter has been moved from by
// then, so the class must declare dependencies_ before the watchdog. A main executor is required,
// while a missing clock or bidi gets a default here and can be used without a null check
// elsewhere.
TerminalRenderOwner::TerminalRenderOwner(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      synchronizedOutputWatchdog_(dependencies_.timerQueue),
      pendingWatchdogUpdate_(std::make_shared<PendingBox>()) {
    if (!dependencies_.mainExecutor) ownerFailure("no main executor");
    if (!dependencies_.clock) dependencies_.clock = std::make_shared<SteadyFrameClock>();
    if (!dependencies_.bidi) dependencies_.bidi = std::make_shared<NoReorderingBidi>();
}

TerminalRenderOwner::~TerminalRenderOwner() {
    synchronizedOutputWatchdog_.invalidate();
}

// Hands out a second owner rather than a reference, so the caller's session stays alive after
// attach swaps in another one. Null before the first attach.
std::shared_ptr<TerminalRenderOwner::Session> TerminalRenderOwner::currentSession() const {
    return session_.withLock([](const std::shared_ptr<Session>& s) { return s; });
}

// Runs the body under the terminal lock. Without a session the body does not run and the caller
// gets a value-initialized result, such as an empty vector or an empty optional; for a void body
// this is a plain return. The body has to return by value, since Result() cannot be formed for a
// reference. The local session keeps the lock's owner alive until the lock is released.
template <typename Body>
decltype(auto) TerminalRenderOwner::withTerminal(Body&& body) {
    const auto session = currentSession();
    using Result = decltype(body(static_cast<Session&>(*session)));
    if (!session) return Result();
    return session->terminal->terminalLock().withLock([&] { return body(*session); });
}

// ---- Session ----

void TerminalRenderOwner::invalidateSynchronizedOutputWatchdog() {
    synchronizedOutputWatchdog_.invalidate();
}

void TerminalRenderOwner::attach(std::shared_ptr<Terminal> terminal,
                                 std::shared_ptr<SelectionService> selection,
                                 std::shared_ptr<SearchService> search) {
    if (!dependencies_.mainExecutor->isMainThread()) ownerFailure("attach off the main thread");
    if (!terminal) ownerFailure("attach without a terminal");
    auto next = std::make_shared<Session>(Session{terminal, std::move(selection),
                                                  std::move(search),
                                                  std::make_shared<TerminalSnapshot>(
                                                      dependencies_.bidi)});
    // After the swap next holds the old session, and both it and previous live to the end of
    // attach. The session lock is therefore free again before the old session can be destroyed.
    const auto previous = session_.withLock([&](std::shared_ptr<Session>& s) {
        std::swap(s, next);
        return next;
    });
    // A pending update belongs to the terminal that was fed. Attaching the same terminal again,
    // for example with a new selection, keeps the update for the next feed to take.
    if (!previous || previous->terminal != terminal)
        pendingWatchdogUpdate_->withLock([](auto& pending) { pending.reset(); });
    synchronizedOutputWatchdog_.attach(*terminal);
    applyVisibility(*terminal);
}

void TerminalRenderOwner::applyVisibility(Terminal& terminal) {
    const TerminalVisibility visibility =
        publishedVisibility_.withLock([](const TerminalVisibility& v) { return v; });
    terminal.terminalLock().withLock([&] { terminal.setTerminalVisibility(visibility); });
}

std::shared_ptr<TerminalSnapshot> TerminalRenderOwner::snapshot() {
    const auto session = currentSession();
    return session ? session->snapshot : nullptr;
}

// ---- Feeds ----

std::optional<bool> TerminalRenderOwner::feed(std::span<const std::uint8_t> bytes) {
    return feedTransaction(bytes, false);
}

std::optional<bool> TerminalRenderOwner::feed(std::string_view text) {
    return feedTransaction(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), false);
}

std::optional<bool> TerminalRenderOwner::feedReplay(std::span<const std::uint8_t> bytes) {
    return feedTransaction(bytes, true);
}

// Runs one feed and its follow-up work as a single step under the terminal lock, so no other
// holder sees fed text with the old selection. Returns whether synchronized output is active
// afterwards, or none without a session.
std::optional<bool> TerminalRenderOwner::feedTransaction(std::span<const std::uint8_t> bytes,
                                                         bool replay) {
    const auto session = currentSession();
    if (!session) return std::nullopt;
    Terminal& terminal = *session->terminal;
    bool active = false;
    double timeout = 0;
    std::optional<PendingWatchdogUpdate> update;
    terminal.terminalLock().withLock([&] {
        // Invalidated under the same lock as the feed, so no search can run under that lock
        // between the two.
        if (session->search) session->search->invalidate();
        std::optional<SelectionService::SelectedContentSnapshot> selected;
        // The selected content has to be captured before the feed, as the comparison afterwards
        // needs the old text. Output that leaves the selected content alone then keeps the
        // selection.
        if (session->selection && session->selection->active())
            selected = session->selection->contentSnapshot();
        if (replay) {
            terminal.feedReplay(bytes);
        } else {
            terminal.feed(bytes);
        }
        if (selected) session->selection->clearIfSelectedContentChanged(*selected);
        active = terminal.synchronizedOutputActive();
        timeout = terminal.synchronizedOutputTimeoutSeconds();
        // Takes what the handler from synchronizedOutputWatchdogHandler left in the box. The box
        // holds one update, so if several arrived before this point just the last one reaches the
        // watchdog, with the timeout read in this same step.
        update = pendingWatchdogUpdate_->withLock([](auto& pending) {
            auto taken = pending;
            pending.reset();
            return taken;
        });
    });
    // Outside the terminal lock: the watchdog's lock is never taken under it.
    if (update) synchronizedOutputWatchdog_.update(update->active, update->generation, timeout);
    return active;
}

void TerminalRenderOwner::registerUserInput(std::span<const std::uint8_t> bytes) {
    const auto session = currentSession();
    if (!session) return;
    Terminal& terminal = *session->terminal;
    // A caller that already holds the terminal lock, such as a callback running inside a feed,
    // stops the program here instead of reaching the lock a second time.
    if (terminal.terminalLock().isHeldByCurrentThread())
        ownerFailure("registerUserInput with the terminal lock held");
    terminal.terminalLock().withLock([&] { terminal.noteUserInput(bytes); });
}

// The handler shares ownership of the box and does not capture the owner, so it may outlive the
// owner. It merely records the update, which lets it run under the terminal lock; feedTransaction
// passes the update on later.
ViewTerminal::WatchdogHandler TerminalRenderOwner::synchronizedOutputWatchdogHandler() const {
    return [box = pendingWatchdogUpdate_](bool active, std::uint64_t generation) {
        box->withLock([&](auto& pending) { pending = PendingWatchdogUpdate{active, generation}; });
    };
}

// ---- Settings and queries ----

void TerminalRenderOwner::setTerminalVisibility(TerminalVisibility visibility) {
    // Stored before it is applied because applyVisibility reads the published value. With no
    // session the value waits here until attach applies it to its terminal.
    publishedVisibility_.withLock([&](TerminalVisibility& v) { v = visibility; });
    if (const auto session = currentSession()) applyVisibility(*session->terminal);
}

void TerminalRenderOwner::updateColorScheme(TerminalColorScheme scheme, bool notify) {
    withTerminal([&](Session& s) { s.terminal->updateColorScheme(scheme, notify); });
}

void TerminalRenderOwner::notifyColorScheme() {
    withTerminal([](Session& s) { s.terminal->notifyColorScheme(); });
}

// Does not go through withTerminal, whose result without a session would be a value-initialized
// enum rather than a chosen default.
Ansi256PaletteStrategy TerminalRenderOwner::ansi256PaletteStrategy() {
    const auto session = currentSession();
    if (!session) return Ansi256PaletteStrategy::base16Lab;
    return session->terminal->terminalLock().withLock(
        [&] { return session->terminal->options().ansi256PaletteStrategy; });
}

void TerminalRenderOwner::setAnsi256PaletteStrategy(Ansi256PaletteStrategy strategy) {
    withTerminal([&](Session& s) {
        Terminal& terminal = *s.terminal;
        // The palette is rebuilt just when the strategy differs, but the full screen is marked for
        // update in both cases. The options are changed by copying them, setting one field and
        // storing the whole set back.
        if (terminal.options().ansi256PaletteStrategy != strategy) {
            TerminalOptions options = terminal.options();
            options.ansi256PaletteStrategy = strategy;
            terminal.setOptions(options);
            terminal.rebuildAnsiPaletteFromOptions(true);
        }
        terminal.updateFullScreen();
    });
}

void TerminalRenderOwner::setMaximumBidiParagraphRows(int rows) {
    withTerminal([&](Session& s) {
        Terminal& terminal = *s.terminal;
        TerminalOptions options = terminal.options();
        // At least one row, so 0 or -5 is stored as 1. The screen is updated in full because the
        // limit can change which rows share a layout.
        options.maximumBidiParagraphRows = std::max(rows, 1);
        terminal.setOptions(options);
        terminal.updateFullScreen();
    });
}

TerminalDimensions TerminalRenderOwner::dimensions() {
    return withTerminal([](Session& s) {
        return TerminalDimensions{s.terminal->cols(), s.terminal->rows()};
    });
}

// Rows count from the top of the viewport and endRow is exclusive: on a 24-row terminal, -2 to 3
// gives rows 0, 1 and 2. An empty or reversed range gives no text.
std::vector<std::string> TerminalRenderOwner::visibleRowsText(int startRow, int endRow) {
    return withTerminal([&](Session& s) {
        Terminal& terminal = *s.terminal;
        Buffer& buffer = terminal.buffer();
        std::vector<std::string> texts;
        const int first = std::max(startRow, 0);
        const int last = std::min(endRow, terminal.rows());
        for (int row = first; row < last; ++row) {
            const int line = buffer.yDisp() + row;
            // Rows below the last buffer line are left out rather than returned empty, so the
            // result can be shorter than the range asked for.
            if (line >= buffer.lines().count()) continue;
            texts.push_back(withoutNul(terminal.translateBufferLineToString(buffer, line, 0, -1)));
        }
        return texts;
    });
}

// Everything is read under one hold of the terminal lock, so text, cursor and modes describe the
// same state.
TerminalViewStateSnapshot TerminalRenderOwner::stateSnapshot() {
    return withTerminal([](Session& s) {
        Terminal& terminal = *s.terminal;
        Buffer& buffer = terminal.buffer();
        TerminalViewStateSnapshot snapshot;
        snapshot.dimensions = {terminal.cols(), terminal.rows()};
        for (int row = 0; row < terminal.rows(); ++row) {
            const int lineIndex = buffer.yDisp() + row;
            if (lineIndex >= buffer.lines().count()) continue;
            const BufferLine& line = buffer.lines()[lineIndex];
            TerminalVisibleRowSnapshot visible;
            // Stored explicitly because rows without a buffer line are skipped.
            visible.row = row;
            visible.text =
                withoutNul(terminal.translateBufferLineToString(buffer, lineIndex, 0, -1));
            visible.isWrapped = line.isWrapped();
            visible.bidiState = line.bidiState();
            visible.cellWidths.reserve(static_cast<std::size_t>(terminal.cols()));
            // A line without cells counts as width 1 in each column, so cellWidths has one entry
            // per terminal column either way.
            for (int col = 0; col < terminal.cols(); ++col)
                visible.cellWidths.push_back(line.count() == 0 ? 1 : line[col].width);
            snapshot.visibleRows.push_back(std::move(visible));
        }
        snapshot.cursorX = buffer.x();
        snapshot.cursorY = buffer.y();
        snapshot.viewportRow = buffer.yDisp();
        snapshot.bracketedPasteMode = terminal.modes().bracketedPasteMode();
        snapshot.currentBidiState = terminal.currentBidiState();
        snapshot.bidiArrowKeySwap = terminal.bidiArrowKeySwap();
        snapshot.cursorStyle = terminal.options().cursorStyle;
        snapshot.ansi256PaletteStrategy = terminal.options().ansi256PaletteStrategy;
        return snapshot;
    });
}

// Looks for the nearest initial prompt row above or below the viewport's top line. The top line
// itself is left out, so with yDisp 10 an upward search starts at 9, and a caller that scrolls to
// each result moves on to the next prompt. None on the alternate buffer or when the search runs
// off either end.
std::optional<int> TerminalRenderOwner::semanticPromptRow(bool searchingUpward) {
    return withTerminal([&](Session& s) -> std::optional<int> {
        Terminal& terminal = *s.terminal;
        if (terminal.isCurrentBufferAlternate()) return std::nullopt;
        Buffer& buffer = terminal.buffer();
        const int count = buffer.lines().count();
        const int step = searchingUpward ? -1 : 1;
        for (int line = buffer.yDisp() + step; line >= 0 && line < count; line += step) {
            if (buffer.semanticRowKind(line) == SemanticPromptKind::initial) return line;
        }
        return std::nullopt;
    });
}

// ---- Frames ----

double TerminalRenderOwner::scrollPosition(Terminal& terminal) {
    if (terminal.isCurrentBufferAlternate()) return 0;
    const Buffer& buffer = terminal.buffer();
    if (buffer.yDisp() < 1) return 0;
    const int maxScroll = buffer.lines().count() - terminal.rows();
    if (buffer.yDisp() >= maxScroll) return 1.0;
    return static_cast<double>(buffer.yDisp()) / maxScroll;
}

// Needs the terminal lock. The knob shows the visible share of the buffer: 20 rows of 100 lines
// give 0.2, while 20 of 10000 give 0.002, which is raised to 0.01. An empty buffer counts as fully
// visible, which avoids dividing by zero.
ScrollerState TerminalRenderOwner::scrollerState(Terminal& terminal) {
    if (terminal.isCurrentBufferAlternate()) return {false, 0, 0};
    const Buffer& buffer = terminal.buffer();
    const int count = buffer.lines().count();
    ScrollerState state;
    state.isEnabled = buffer.hasScrollback() && terminal.rows() < count;
    state.doubleValue = scrollPosition(terminal);
    state.knobProportion = count == 0 ? 1.0 : static_cast<double>(terminal.rows()) / count;
    // A knob thinner than this could not be grabbed.
    if (state.knobProportion <= 0.01) state.knobProportion = 0.01;
    return state;
}

// Reports snapshot.firstRow plus the index, so index 3 with firstRow 100 gives 103. The caller's
// vector is cleared first, which keeps its capacity for the next frame.
void TerminalRenderOwner::blinkRows(const TerminalSnapshot& snapshot, std::vector<int>& result) {
    result.clear();
    for (std::size_t i = 0; i < snapshot.rows.size(); ++i) {
        if (snapshot.rows[i]->hasBlinkingText) result.push_back(snapshot.firstRow + static_cast<int>(i));
    }
}

// Turns an inclusive row range into a rectangle whose y grows upwards from the bottom edge. With
// height 100, cell height 10 and rows 2 to 4 of 10, y is 50 and h is 30; one cell is added below,
// giving origin 40 and height 40. A range that ends at the last row starts at 0 instead, so space
// left under the last row is covered too.
FrameRect TerminalRenderOwner::dirtyRegion(const FrameViewState& viewState, int start, int end,
                                           int rows, bool scrolledBack) {
    if (scrolledBack) return viewState.viewBounds;
    const double height = viewState.viewFrameHeight;
    const double cell = viewState.cellDimension.height;
    const double width = viewState.viewBounds.width;
    const double y = height - (cell + cell * end);
    const double h = cell * (end - start + 1);
    // The last row takes the bottom margin along.
    if (end == rows - 1) return {0, 0, width, y + h};
    // Glyphs may reach into the row below the band.
    const double origin = std::max(0.0, y - cell);
    return {0, origin, width, (y + h) - origin};
}

// Builds one frame from a request, in the order resize, snapshot refresh, dirty region, bidi,
// renderer handover. The render-state lock is held throughout, so neither the renderer nor the
// shared snapshot is changed by this owner's other frame calls meanwhile. None without a session,
// or when the refresh is skipped and no resize took place.
std::optional<PreparedFrame> TerminalRenderOwner::prepareFrame(
    const FramePreparationRequest& request) {
    std::lock_guard renderStateLock(renderStateMutex_);
    const auto session = currentSession();
    if (!session) return std::nullopt;
    const std::shared_ptr<FrameRenderer> renderer = renderState_.renderer;
    Terminal& terminal = *session->terminal;
    TerminalSnapshot& snapshot = *session->snapshot;
    const FrameViewState& viewState = request.viewState;

    std::optional<PreparedFrame> frame;
    terminal.terminalLock().withLock([&] {
        const int w = viewState.cellPixelWidth;
        const int h = viewState.cellPixelHeight;
        std::optional<FrameTerminalSize> resizedTo;
        const auto& pending = request.pendingSize;
        // A size equal to the current one is treated as no resize, so the selection and search
        // survive and just the pixel geometry is brought up to date.
        if (!pending || (pending->cols == terminal.cols() && pending->rows == terminal.rows())) {
            terminal.updatePixelGeometry(w, h);
        } else {
            const ProfilingInterval interval = ProfilingInterval::begin(ProfilingEvent::frameResize);
            // The selection is dropped before the resize because its positions refer to the old
            // grid. The search is invalidated after it, still under the same lock.
            if (session->selection) session->selection->setActive(false);
            std::optional<CellPixelSize> committed;
            // A cell size is passed along when both sides are at least one pixel; otherwise the
            // resize gets none.
            if (w >= 1 && h >= 1) committed = CellPixelSize{w, h};
            terminal.resize(pending->cols, pending->rows, committed);
            if (session->search) session->search->invalidate();
            interval.end("cols=%d", static_cast<std::int64_t>(terminal.cols()));
            resizedTo = pending;
        }
        // Read after the resize, so the position and scroller match the new row count.
        const double position = scrollPosition(terminal);
        std::optional<ScrollerState> scroller;
        if (request.updateScroller) scroller = scrollerState(terminal);

        const SnapshotSelectionState selection(session->selection.get());
        if (snapshot.refresh(terminal, viewState, selection, true) == RefreshResult::skipped) {
            // The request has already taken the size out of the mailbox, so a resize must be
            // reported even if the snapshot needs no refresh. Such a frame carries no region or
            // changed rows.
            if (!resizedTo) return;
            frame.emplace();
            frame->mainEffects.scrollPosition = position;
            frame->mainEffects.resizedTo = resizedTo;
            frame->mainEffects.scroller = scroller;
            frame->needsGpuDisplay = renderer != nullptr;
            frame->cursorRowCount = snapshot.rowCount;
            return;
        }

        Buffer& buffer = terminal.buffer();
        int start = terminal.refreshStart();
        int end = terminal.refreshEnd();
        bool notifyAccessibility = false;
        // An end of -1 with a start of INT_MAX means that no rows are marked for update. A changed
        // appearance then still repaints the whole view; otherwise there is no region, and the
        // cursor's line is reported if changes are to be notified.
        if (end == -1 && start == INT_MAX) {
            if (snapshot.appearanceChanged) {
                snapshot.cgRegion = viewState.viewBounds;
                snapshot.rangeChanged.reset();
            } else {
                snapshot.cgRegion.reset();
                const int cursorLine = buffer.yDisp() + buffer.y();
                if (viewState.notifyUpdateChanges)
                    snapshot.rangeChanged = std::make_pair(cursorLine, cursorLine);
                else
                    snapshot.rangeChanged.reset();
            }
        } else {
            // Cleared after start and end were read and under the same lock, so a feed cannot mark
            // rows in between and lose them.
            terminal.clearUpdateRange();
            // Recorded before the range is widened below, so listeners get the rows that were
            // marked and not the extra ones repainted for bidi.
            if (viewState.notifyUpdateChanges)
                snapshot.rangeChanged = std::make_pair(start, end);
            else
                snapshot.rangeChanged.reset();
            const int lineCount = buffer.lines().count();
            if (lineCount > 0 && start >= 0 && end >= start && end < terminal.rows()) {
                const int lo = std::max(0, std::min(lineCount - 1, buffer.yDisp() + start));
                const int hi = std::max(lo, std::min(lineCount - 1, buffer.yDisp() + end));
                const auto [lower, upper] = dependencies_.bidi->renderingDependencyRange(
                    lo, hi, buffer, static_cast<int>(std::clamp<std::int64_t>(
                                        terminal.options().maximumBidiParagraphRows, 1, INT_MAX)));
                start = std::max(0, lower - buffer.yDisp());
                end = std::min(upper - buffer.yDisp(), terminal.rows() - 1);
            }
            // When the viewport is not at yBase the whole view is repainted, whatever the range
            // says.
            snapshot.cgRegion = dirtyRegion(viewState, start, end, terminal.rows(),
                                            buffer.yDisp() != buffer.yBase());
            notifyAccessibility = request.notifyAccessibility;
        }

        frame.emplace();
        if (snapshot.rangeChanged)
            frame->mainEffects.rangeChanged =
                FrameChangedRange{snapshot.rangeChanged->first, snapshot.rangeChanged->second};
        frame->mainEffects.notifyAccessibility = notifyAccessibility;
        frame->mainEffects.scrollPosition = position;
        frame->mainEffects.scroller = scroller;
        frame->mainEffects.resizedTo = resizedTo;
        frame->region = snapshot.cgRegion;
        frame->needsGpuDisplay = renderer != nullptr;
        frame->cursorRowCount = snapshot.rowCount;
    });
    if (!frame) return std::nullopt;

    // Outside the terminal lock: bidi typesetting never holds up the parser.
    snapshot.completePendingBidi();
    frame->cursor = snapshot.cursor;
    // The scratch vector is reused from frame to frame and guarded by the render-state lock. The
    // mailbox gets a copy, so blinkRows() can be read without that lock.
    blinkRows(snapshot, blinkRowsScratch_);
    mailbox_.state.withLock(
        [&](TerminalRenderMailbox::State& s) { s.blinkRows = blinkRowsScratch_; });
    frame->mainEffects.blinkRows = blinkRowsScratch_;
    // Handed over after the bidi is complete. The renderer shares ownership of the snapshot, so it
    // stays valid if attach replaces the session.
    if (renderer && snapshot.renderContext)
        renderer->setPreparedSnapshot(PreparedSnapshot{session->snapshot, *snapshot.renderContext});
    return frame;
}

// Prepares a frame from the last published view state and draws it if the renderer needs an
// external draw. Returns the remaining effects for the caller to apply, or none without a view
// state or a frame.
std::optional<MainFrameEffects> TerminalRenderOwner::renderPublishedFrame() {
    auto request = mailbox_.takePublishedRequest();
    if (!request) return std::nullopt;
    auto frame = prepareFrame(*request);
    if (!frame) return std::nullopt;
    if (frame->needsGpuDisplay) {
        // prepareFrame has released this lock on return, so the renderer may have been exchanged
        // or removed since and is looked up again.
        std::lock_guard renderStateLock(renderStateMutex_);
        if (renderState_.renderer && renderState_.needsExternalDraw) renderState_.renderer->render();
    }
    return std::move(frame->mainEffects);
}

// ---- The GPU renderer ----

bool TerminalRenderOwner::exchangeRenderer(std::shared_ptr<FrameRenderer> renderer,
                                           bool needsExternalDraw) {
    // prepareFrame takes the render-state lock and then the terminal lock. Coming in with the
    // terminal lock held would reverse that order and could deadlock, so it stops the program.
    if (const auto session = currentSession();
        session && session->terminal->terminalLock().isHeldByCurrentThread())
        ownerFailure("renderer exchange with the terminal lock held");
    std::lock_guard renderStateLock(renderStateMutex_);
    if (renderState_.renderer) {
        FrameSemaphore& inFlight = renderState_.renderer->frameSemaphore();
        // On a timeout the old renderer stays installed and the new one is not used. After a
        // successful wait the slot is given back at once, as it was needed just for the wait.
        if (!inFlight.waitUntil(dependencies_.clock->now() + kRendererExchangeWait)) return false;
        inFlight.signal();
    }
    // A second reference under its own small lock lets the counter getters read the renderer
    // without waiting for a frame in preparation. It is copied here because the next line moves
    // the parameter away.
    installedRenderer_.withLock([&](std::shared_ptr<FrameRenderer>& r) { r = renderer; });
    renderState_ = RenderState{std::move(renderer), needsExternalDraw};
    return true;
}

bool TerminalRenderOwner::replaceGpuRenderer(std::shared_ptr<FrameRenderer> renderer,
                                             bool needsExternalDraw) {
    return exchangeRenderer(std::move(renderer), needsExternalDraw);
}

// Removal is an exchange for no renderer, so it waits and can fail in the same way as a
// replacement.
bool TerminalRenderOwner::removeGpuRenderer() {
    return exchangeRenderer(nullptr, false);
}

bool TerminalRenderOwner::hasGpuRenderer() {
    std::lock_guard renderStateLock(renderStateMutex_);
    return renderState_.renderer != nullptr;
}

bool TerminalRenderOwner::hasPreparedGpuSnapshot() {
    std::lock_guard renderStateLock(renderStateMutex_);
    return renderState_.renderer && renderState_.renderer->hasPreparedSnapshot();
}

// False means that no renderer is installed; true says that render() was called, not that the GPU
// has finished.
bool TerminalRenderOwner::renderGpuFrame() {
    std::lock_guard renderStateLock(renderStateMutex_);
    if (!renderState_.renderer) return false;
    renderState_.renderer->render();
    return true;
}

void TerminalRenderOwner::discardPreparedGpuSnapshot() {
    std::lock_guard renderStateLock(renderStateMutex_);
    // An empty optional takes the prepared snapshot away while the renderer stays installed.
    if (renderState_.renderer) renderState_.renderer->setPreparedSnapshot(std::nullopt);
}

// Refreshes the snapshot and hands it to the renderer without building a frame or collecting
// main-thread effects. It makes no resize and takes nothing from the mailbox, so a queued size
// still waits for the next request. Returns whether there was a render context to hand over.
bool TerminalRenderOwner::refreshGpuSnapshot(const FrameViewState& viewState) {
    std::lock_guard renderStateLock(renderStateMutex_);
    const auto session = currentSession();
    if (!session || !renderState_.renderer) return false;
    Terminal& terminal = *session->terminal;
    terminal.terminalLock().withLock([&] {
        const SnapshotSelectionState selection(session->selection.get());
        session->snapshot->refresh(terminal, viewState, selection, false);
    });
    const auto& context = session->snapshot->renderContext;
    if (context) renderState_.renderer->setPreparedSnapshot(PreparedSnapshot{session->snapshot, *context});
    return context.has_value();
}

// Uses the separately locked reference, so it does not wait while prepareFrame holds the
// render-state lock.
int TerminalRenderOwner::completedGpuRenders() {
    const auto renderer =
        installedRenderer_.withLock([](const std::shared_ptr<FrameRenderer>& r) { return r; });
    return renderer ? renderer->completedRenderCount() : 0;
}

// None tells a missing renderer apart from one whose counters are all zero.
std::optional<GpuProfileCounters> TerminalRenderOwner::gpuProfileCounters() {
    const auto renderer =
        installedRenderer_.withLock([](const std::shared_ptr<FrameRenderer>& r) { return r; });
    if (!renderer) return std::nullopt;
    return renderer->totalProfileCounters();
}

void TerminalRenderOwner::resetGpuCounters() {
    // Unlike the getters this takes the render-state lock, so a reset cannot fall inside a
    // render() call made by this owner.
    std::lock_guard guard(renderStateMutex_);
    if (renderState_.renderer) renderState_.renderer->resetRenderCounters();
}

}  // namespace tervix
