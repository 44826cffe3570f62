/*
 * Passes frame inputs from their publishers to the next frame preparation, each call being one
 * step under the state's lock. The size and flags are used up by the take that reads them, while
 * the view state stays for later takes.
 */
#include "tervix/core/frame/terminal_render_mailbox.h"

namespace tervix {

namespace {

FramePreparationRequest takeFrom(TerminalRenderMailbox::State& s, FrameViewState viewState) {
    FramePreparationRequest request;
    request.viewState = std::move(viewState);
    request.pendingSize = s.pendingSize;
    // Cleared so that one queued size reaches one request; later takes carry none until another is
    // queued.
    s.pendingSize.reset();
    request.notifyAccessibility = !s.suppressAccessibility;
    s.suppressAccessibility = false;
    request.updateScroller = s.updateScroller;
    s.updateScroller = false;
    return request;
}

}  // namespace

FramePreparationRequest TerminalRenderMailbox::takeRequest(FrameViewState viewState) {
    return state.withLock([&](State& s) { return takeFrom(s, std::move(viewState)); });
}

std::optional<FramePreparationRequest> TerminalRenderMailbox::takePublishedRequest() {
    return state.withLock([](State& s) -> std::optional<FramePreparationRequest> {
        // Without a view state the pending size and the flags stay put for a later take.
        if (!s.latestViewState) return std::nullopt;
        return takeFrom(s, *s.latestViewState);
    });
}

void TerminalRenderMailbox::queueSizeChange(FrameTerminalSize size) {
    // A second size queued before the next take replaces the first.
    state.withLock([&](State& s) { s.pendingSize = size; });
}

void TerminalRenderMailbox::requestScrollerUpdate() {
    state.withLock([](State& s) { s.updateScroller = true; });
}

void TerminalRenderMailbox::setSuppressAccessibility(bool suppress) {
    state.withLock([&](State& s) { s.suppressAccessibility = suppress; });
}

void TerminalRenderMailbox::publishViewState(FrameViewState viewState) {
    state.withLock([&](State& s) { s.latestViewState = std::move(viewState); });
}

std::vector<int> TerminalRenderMailbox::blinkRows() const {
    return state.withLock([](const State& s) { return s.blinkRows; });
}

}  // namespace tervix
