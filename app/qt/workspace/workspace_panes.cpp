// The store's operations on panes and tabs: each turns into one daemon
// request; only the previews, the side peeks and the peek's focus are the
// app's own.
#include <QPointer>

#include "app/core/workspace/layout_request.h"
#include "app/core/workspace/wrapped_step.h"
#include "app/qt/workspace/workspace.h"

namespace app {

// Sends a request whose success needs no handling here; a failure becomes the command error.
void Workspace::perform(JSONValue::Object body) {
    QPointer<Workspace> self(this);
    daemon_.request(std::move(body), [self](Result<Msg> reply) {
        if (self && !reply.ok()) self->setCommandError(reply.message());
    });
}

// Searches the blocks of each session in the snapshot. The result is empty before the first
// snapshot and for an unknown block; focus() and openPreview() then fall back to the current
// session, while jump() does nothing.
std::optional<std::string> Workspace::sessionHolding(const std::string& block) const {
    if (!snapshot_) return std::nullopt;
    for (const auto& [id, session] : snapshot_->sessions)
        if (session.blocks.count(block)) return id;
    return std::nullopt;
}

void Workspace::setPeekFocused(bool focused) {
    if (peekFocused_ == focused) return;
    peekFocused_ = focused;
    emit peekFocusedChanged();
}

// Returns the session's stored peek only while its block sits in one of tabs_ and not in the
// selected tab. The entry itself is kept: a peek at a pane of tab 2 shows on tab 1, disappears
// when tab 2 is selected and is back on tab 1.
std::optional<std::string> Workspace::peek() const {
    auto it = peeks_.find(sessionID_);
    if (it == peeks_.end()) return std::nullopt;
    const std::string& block = it->second;
    const Tab selected = tab();
    bool inSomeTab = false;
    for (const Tab& t : tabs_) {
        const std::vector<std::string> panes = t.panes();
        if (std::find(panes.begin(), panes.end(), block) != panes.end()) inSomeTab = true;
    }
    const std::vector<std::string> own = selected.panes();
    if (!inSomeTab || std::find(own.begin(), own.end(), block) != own.end()) return std::nullopt;
    return block;
}

std::optional<FilePreview> Workspace::preview() const {
    auto it = previews_.find(sessionID_);
    return it == previews_.end() ? std::nullopt : std::optional<FilePreview>(it->second);
}

// Looks through the previews of every session, not just the current one.
bool Workspace::previewOpen(const std::string& id) const {
    for (const auto& [session, preview] : previews_)
        if (preview.id == id) return true;
    return false;
}

// Focus leaves the peek at once, before the daemon answers. The request names the session that
// holds the block, which need not be the current one.
void Workspace::focus(const std::string& block) {
    setPeekFocused(false);
    perform(layout_request::focus(sessionHolding(block).value_or(sessionID_), block));
}

// Selecting a tab means focusing the pane that the tab records as its focus, so no separate tab
// request exists here. An index out of range is ignored.
void Workspace::selectTab(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= tabs_.size()) return;
    focus(tabs_[static_cast<std::size_t>(index)].focus);
}

void Workspace::zoom(const std::string& block, const std::string& session, bool enabled) {
    perform(layout_request::zoom(session, block, enabled));
}

void Workspace::toggleZoom() {
    const Tab t = tab();
    if (t.focus.empty()) return;
    zoom(t.focus, sessionID_, !t.zoomed);
}

void Workspace::split(Axis axis) {
    const Tab t = tab();
    if (t.focus.empty()) return;
    perform(layout_request::split(sessionID_, t.focus, axis));
}

void Workspace::floatPane(const std::string& block, std::optional<std::vector<double>> frame,
                          std::optional<std::string> session) {
    perform(layout_request::floating(session.value_or(sessionID_), block, frame));
}

void Workspace::dock(const std::string& block, const std::string& target, Axis axis) {
    perform(layout_request::dock(sessionID_, block, target, axis));
}

// A floating pane is docked against the last docked pane, or with an empty target when the tab has
// none docked; a docked pane is floated without a given frame.
void Workspace::toggleFloating() {
    const Tab t = tab();
    if (t.focus.empty()) return;
    if (t.isFloating(t.focus)) {
        const std::vector<std::string> docked = t.layout.panes();
        dock(t.focus, docked.empty() ? std::string() : docked.back(), Axis::horizontal);
    } else {
        floatPane(t.focus);
    }
}

void Workspace::hide(const std::string& block) { perform(layout_request::hide(sessionID_, block)); }

// Brings back the last entry of the session's hidden list by floating it.
void Workspace::showHidden() {
    const SessionSnapshot* current = currentSession();
    if (!current || !current->hidden || current->hidden->empty()) return;
    floatPane(current->hidden->back());
}

void Workspace::close(const std::string& block) { perform(layout_request::close(sessionID_, block)); }

void Workspace::closeFocused() {
    // The flag alone isn't enough, since it can stay set while peek() returns nothing; the tab's
    // focused pane is closed then. Closing the peek sends no request, so the peeked pane itself
    // stays open.
    if (peekFocused_ && peek()) {
        closePeek();
        return;
    }
    const Tab t = tab();
    if (!t.focus.empty()) close(t.focus);
}

void Workspace::swap(const std::string& block, const std::string& with) {
    if (block == with) return;
    perform(layout_request::swap(sessionID_, block, with));
}

void Workspace::swapStep(int step) {
    const Tab t = tab();
    const std::vector<std::string> docked = t.layout.panes();
    // A lone docked pane has no partner to swap with.
    if (docked.size() <= 1) return;
    if (auto target = wrappedStep(docked, t.focus, step)) swap(t.focus, *target);
}

// Treats a visible peek as one more stop after the tab's own panes. With panes a and b and a peek
// p the order is a, b, p: landing on p only sets peekFocused_, while landing on a or b goes
// through focus(), which clears the flag and asks the daemon.
void Workspace::focusStep(int step) {
    const Tab t = tab();
    const std::optional<std::string> peeked = peek();
    std::vector<std::string> order = t.panes();
    if (peeked) order.push_back(*peeked);
    const std::string current = peekFocused_ && peeked ? *peeked : t.focus;
    const std::optional<std::string> target = wrappedStep(order, current, step);
    if (!target) return;
    if (peeked && *target == *peeked) {
        setPeekFocused(true);
        return;
    }
    focus(*target);
}

void Workspace::resize(const std::vector<int>& path, double ratio) {
    const Tab t = tab();
    if (t.id.empty()) return;
    perform(layout_request::resize(sessionID_, t.id, path, ratio));
}

void Workspace::renameTab(const std::string& label) {
    const Tab t = tab();
    if (t.id.empty()) return;
    perform(layout_request::label(sessionID_, t.id, label));
}

// Collects the floating panes first and then the docked ones. The list and the session are fixed
// here, so switching workspace while the closes run doesn't redirect them.
void Workspace::closeTab(std::optional<Tab> which) {
    const Tab t = which ? *which : tab();
    auto panes = std::make_shared<std::vector<std::string>>();
    for (const FloatingPane& f : t.floating) panes->push_back(f.blockID);
    for (std::string& p : t.layout.panes()) panes->push_back(std::move(p));
    closeNext(std::move(panes), 0, sessionID_);
}

// Closes one pane per call and goes on only from a successful reply. With three panes, next runs
// through 0, 1 and 2, and at 3 refresh() ends the chain. A failed close stops it there: the
// remaining panes stay open and refresh() isn't called.
void Workspace::closeNext(std::shared_ptr<std::vector<std::string>> panes, std::size_t next, std::string session) {
    if (next == panes->size()) {
        refresh();
        return;
    }
    // Copied out first, because panes is moved into the callback within the same call.
    const std::string block = (*panes)[next];
    QPointer<Workspace> self(this);
    daemon_.request(layout_request::close(session, block),
                    [self, panes = std::move(panes), next, session](Result<Msg> reply) mutable {
                        if (!self) return;
                        if (!reply.ok()) {
                            self->setCommandError(reply.message());
                            return;
                        }
                        self->closeNext(std::move(panes), next + 1, std::move(session));
                    });
}

void Workspace::newTab() { createTab(std::nullopt, std::nullopt); }

bool Workspace::openPreview(const std::string& link, const std::string& block) {
    auto entry = metas_.find(block);
    const std::optional<std::string> cwd = entry == metas_.end() ? std::nullopt : entry->second.pwd;
    // Settled before loading starts, so the preview lands in the session that held the block even
    // if another one is selected meanwhile.
    const std::string session = sessionHolding(block).value_or(sessionID_);
    QPointer<Workspace> self(this);
    return services_.loadPreviewInBackground(link, cwd, [self, block, session](FilePreview loaded) {
        if (!self) return;
        loaded.pane = block;
        self->previews_[session] = std::move(loaded);
        emit self->previewsChanged();
    });
}

void Workspace::pasteIntoPane(const std::string& pane, const std::string& text) {
    const auto& views = terminals_.views();
    auto it = views.find(pane);
    // A pane without a live view is skipped silently.
    if (it != views.end() && it->second) it->second->pasteText(text);
}

void Workspace::openPeek(const std::string& block) {
    // Each session has one peek, so a new one replaces the last. Focus is not moved to it.
    peeks_[sessionID_] = block;
    emit peeksChanged();
}

void Workspace::closePeek() {
    // erase() returns the number of entries removed, so the signal is sent only when a peek was
    // stored; the focus flag is cleared either way.
    if (peeks_.erase(sessionID_)) emit peeksChanged();
    setPeekFocused(false);
}

void Workspace::closePreview() {
    if (previews_.erase(sessionID_)) emit previewsChanged();
}

}  // namespace app
