/*
 * Routes a terminal's output to its view, to a queue while an attach is in flight, or to the
 * pending buffer while it has no view. view creates a view and starts an attach if the process
 * runs; attached then feeds the history and the queue, and replayed_ records how far the view got.
 * connectionLost marks views for the next sync to attach again, while reset sets them aside for
 * the next sync to replace. grids_ pins the sizes pushed for other clients, and a pinned
 * terminal's view does not report its own size until a claim or a push marked as ours lifts the
 * pin.
 */
#include "app/core/panes/terminal_store.h"

#include <algorithm>

#include "app/core/panes/history_replay.h"

#include "support/json/writer.h"

namespace app {

TerminalStore::TerminalStore(DaemonLink& daemon, ViewFactory makeView,
                             std::optional<std::string> importedSettings)
    : daemon_(daemon), makeView_(std::move(makeView)) {
    if (importedSettings) {
        auto decoded = GhosttyTerminalSettings::decode(*importedSettings);
        if (decoded.ok()) ghosttySettings_ = std::move(decoded).value();
    }
}

TerminalStore::TerminalStore(DaemonLink& daemon, ViewFactory makeView, UserDefaults& defaults)
    : TerminalStore(daemon, std::move(makeView), defaults.importedTerminalSettings()) {
    saveImportedSettings = [&defaults](const std::optional<std::string>& json) {
        defaults.saveImportedTerminalSettings(json);
    };
}

void TerminalStore::install(DaemonClientCore::Hooks& hooks) {
    // Each hook keeps a weak reference to alive_, which goes with the store, so a late call finds
    // it expired before it touches `this`. The backlog hook then answers false, which holds
    // nothing back.
    std::weak_ptr<int> alive = alive_;
    hooks.onOutput = [this, alive](const std::string& terminal, const std::string& bytes,
                                   std::optional<std::uint64_t> end) {
        if (alive.lock()) receive(terminal, bytes, end);
    };
    hooks.onSize = [this, alive](const std::string& terminal, std::int64_t cols, std::int64_t rows,
                                 bool mine) {
        if (alive.lock()) sizePushed(terminal, cols, rows, mine);
    };
    hooks.onOutputGap = [this, alive] {
        if (alive.lock()) outputGap();
    };
    hooks.outputBacklogged = [this, alive] { return alive.lock() && outputBacklogged(); };
}

// ---- output path

void TerminalStore::receive(const std::string& terminal, std::string_view data,
                            std::optional<std::uint64_t> end) {
    // With the mark at 500, a chunk ending at 500 is dropped and one ending at 620 goes on. A
    // chunk without a position cannot be compared and goes on too.
    if (end) {
        auto mark = replayed_.find(terminal);
        if (mark != replayed_.end() && *end <= mark->second) return;
    }
    // The queue is looked up before the view because both exist during an attach; feeding the view
    // directly would put live output ahead of the history.
    if (auto queue = attaching_.find(terminal); queue != attaching_.end()) {
        queue->second.push_back(Chunk{std::string(data), end});
        return;
    }
    if (auto v = views_.find(terminal); v != views_.end()) {
        feed(*v->second, terminal, data, end);
        return;
    }
    // The position is not kept. For a running terminal these bytes are just a fallback, used when
    // the attach brings no history.
    pending_.append(terminal, data, knownBlocks_);
}

void TerminalStore::feed(PaneTerminal& view, const std::string& terminal, std::string_view bytes,
                         std::optional<std::uint64_t> end) {
    view.feed(bytes);
    // Positions only grow, so this is the point up to which the view has
    // everything: a reconnect or gap re-attaches from here.
    if (end) {
        std::uint64_t& mark = replayed_[terminal];
        mark = std::max(mark, *end);
    }
}

// The terminal must already be in views_, since `at` throws otherwise. `since` is sent when the
// view has a mark, so the daemon can tell what it has been fed. The reply handler keeps the view,
// its generation and the held output, which lets attached recognise a reply that has been
// overtaken.
void TerminalStore::startAttach(const std::string& terminal, std::optional<std::string> pending) {
    attaching_[terminal];  // live output queues from now on, even if one queued already
    const std::uint64_t generation = ++attachGeneration_[terminal];
    std::shared_ptr<PaneTerminal> view = views_.at(terminal);
    JSONValue::Object body{{"type", "attach"}, {"terminal", terminal}};
    if (auto mark = replayed_.find(terminal); mark != replayed_.end())
        body["since"] = JSONValue(static_cast<double>(mark->second));
    std::weak_ptr<int> alive = alive_;
    daemon_.request(std::move(body), [this, alive, terminal, generation, view,
                                      pending = std::move(pending)](Result<Msg> reply) {
        if (alive.lock()) attached(terminal, generation, view, pending, reply);
    });
}

void TerminalStore::attached(const std::string& terminal, std::uint64_t generation,
                             const std::shared_ptr<PaneTerminal>& view,
                             const std::optional<std::string>& pending, const Result<Msg>& reply) {
    auto current = attachGeneration_.find(terminal);
    // If a gap starts attach 3 while attach 2 is out, reply 2 stops here with the queue untouched,
    // and reply 3 takes it.
    if (current == attachGeneration_.end() || current->second != generation) return;
    std::vector<Chunk> queue;
    if (auto q = attaching_.find(terminal); q != attaching_.end()) {
        queue = std::move(q->second);
        attaching_.erase(q);
    }
    auto v = views_.find(terminal);
    // The view may have been removed or replaced while the request was out, and this history must
    // not reach another one.
    if (v == views_.end() || v->second != view) return;

    if (reply.ok() && reply->data && reply->end) {
        // The history holds whatever the app had buffered itself. An older
        // daemon sends no sizes: its history is fed at the pane's size.
        std::vector<WrittenGrid> grids;
        if (reply->sizes && !reply->data->empty())
            grids = writtenGrids(*reply->data, *reply->end, *reply->sizes);
        if (grids.empty()) {
            view->feedHistory(*reply->data);
        } else {
            view->feedHistory(*reply->data, grids);
        }
        // The mark moves to the end of the history before the queue is looked at, because the loop
        // below filters against it.
        replayed_[terminal] = *reply->end;
    } else if (pending) {
        view->feedHistory(*pending);
    }
    // With history up to 900, a queued chunk ending at 850 is skipped and one ending at 960 is
    // fed. The mark is read again for each chunk because feed moves it. Chunks without a position,
    // such as an exit notice, are fed in their turn.
    for (const Chunk& chunk : queue) {
        auto mark = replayed_.find(terminal);
        const std::uint64_t fed = mark == replayed_.end() ? 0 : mark->second;
        if (!chunk.end || *chunk.end > fed) feed(*view, terminal, chunk.bytes, chunk.end);
    }
}

std::string TerminalStore::exitNotice(std::optional<std::int64_t> code) {
    return "\r\n\x1b[2m[process exited: code " + (code ? std::to_string(*code) : std::string("none")) +
           "]\x1b[0m\r\n";
}

void TerminalStore::exited(const std::string& terminal, std::optional<std::int64_t> code) {
    auto v = views_.find(terminal);
    if (v == views_.end()) return;
    // Without a terminal id, send, claim, shown and sizeChanged return early, so this view sends
    // no more input or sizes for the ended process. The view itself stays and can still be fed.
    v->second->terminal.reset();
    resumeAfterReconnect_.erase(terminal);
    // The notice belongs after the output the attach is still fetching.
    if (auto queue = attaching_.find(terminal); queue != attaching_.end()) {
        queue->second.push_back(Chunk{exitNotice(code), std::nullopt});
        return;
    }
    v->second->feed(exitNotice(code));
}

void TerminalStore::sync(const std::set<std::string>& blocks, const std::set<std::string>& running) {
    // The ids are copied first because the loop below erases from views_.
    std::vector<std::string> ids;
    for (const auto& [id, view] : views_) ids.push_back(id);
    bool removed = false;
    for (const std::string& id : ids) {
        if (blocks.count(id)) continue;
        removed = true;
        views_.at(id)->removeFromContainer();
        views_.erase(id);
        resumeAfterReconnect_.erase(id);
        // An attach in flight would only discard its queue on reply; output
        // queued for a view that is gone is dropped now instead.
        if (attaching_.erase(id)) ++attachGeneration_[id];
    }
    // This walks the set from the previous sync, not the buffers themselves. Output held for an id
    // that no sync has listed yet therefore stays, ready for the view of a block that is about to
    // appear.
    for (const std::string& id : knownBlocks_) {
        if (blocks.count(id)) continue;
        pending_.erase(id);
        replayed_.erase(id);
        grids_.erase(id);
    }
    // A view that went while behind would never report catching up.
    if (removed) outputDrained();
    // Both sets must be stored before the loop over replaced_ below: view reads them to decide
    // whether a new view attaches or shows the exit notice.
    knownBlocks_ = blocks;
    runningBlocks_ = running;
    for (auto& [id, view] : views_)
        if (!running.count(id)) view->terminal.reset();

    // Back on the same daemon after a lost connection: each view fetches what
    // it missed from its own position, its live output already queued. A view
    // whose process ended meanwhile fetches its last output too.
    for (const std::string& id : std::exchange(resumeAfterReconnect_, {}))
        if (views_.count(id)) startAttach(id, std::nullopt);

    // On a new daemon: a pane whose id names a block again shows that block's
    // terminal where the old one was. Its container keeps it from then on;
    // nothing else would put a view into an unfocused pane.
    for (auto& [id, before] : std::exchange(replaced_, {})) {
        // replaced_ was emptied by the exchange, so each old view is handled once: taken off the
        // screen if its block did not come back, otherwise handed to its successor.
        if (!blocks.count(id)) {
            before->removeFromContainer();
            continue;
        }
        view(id)->takePlaceOf(*before);
        place(id);
    }
}

void TerminalStore::reset() {
    for (auto& [id, view] : views_) {
        // It belonged to the old daemon: no input, size or claim reaches the new one through it.
        view->terminal.reset();
        view->onFocus = nullptr;
        view->onSized = nullptr;
        // Two resets without a sync between them leave two old views for one id. The older leaves
        // its container here, because the map keeps just the latest for the next sync.
        if (auto older = replaced_.find(id); older != replaced_.end()) older->second->removeFromContainer();
        replaced_[id] = view;
    }
    // Everything tied to the old daemon goes. A mark kept from its stream would make receive drop
    // the new daemon's output up to that position. The settings and the dark flag stay, as they do
    // not depend on the daemon.
    views_.clear();
    pending_.clear();
    replayed_.clear();
    attaching_.clear();
    attachGeneration_.clear();
    resumeAfterReconnect_.clear();
    grids_.clear();
    knownBlocks_.clear();
    runningBlocks_.clear();
    // With views_ empty no view can be behind, so reading resumes without the backlog check.
    daemon_.resumeOutput();
}

void TerminalStore::connectionLost() {
    for (auto& [id, view] : views_) {
        if (!view->terminal) continue;
        // Creating the queue now makes receive hold live output until sync has attached the view
        // again; fed directly, it would land after a hole. A queue that already exists keeps its
        // chunks.
        attaching_[id];
        // An attach in flight fails with the connection; its reply must not
        // take the queue the next attach will splice.
        ++attachGeneration_[id];
        resumeAfterReconnect_.insert(id);
    }
}

bool TerminalStore::outputBacklogged() const {
    return std::any_of(views_.begin(), views_.end(), [](const auto& entry) { return entry.second->backlogged(); });
}

void TerminalStore::outputDrained() {
    if (!outputBacklogged()) daemon_.resumeOutput();
}

// The marks are left alone, so each attach asks for output from the last position fed. An attach
// already in flight is superseded by the new generation, and its queue carries over to the new
// one.
void TerminalStore::outputGap() {
    for (auto& [id, view] : views_)
        if (view->terminal) startAttach(id, std::nullopt);
}

// ---- views

std::shared_ptr<PaneTerminal> TerminalStore::existingView(const std::string& terminal) const {
    auto v = views_.find(terminal);
    return v == views_.end() ? nullptr : v->second;
}

// Returns the existing view or builds one. A running terminal gets its id and an attach, with the
// held output as fallback. One that is not running gets the held output as history at once,
// followed by the exit notice if its block is known.
std::shared_ptr<PaneTerminal> TerminalStore::view(const std::string& terminal) {
    if (auto existing = existingView(terminal)) return existing;
    std::shared_ptr<PaneTerminal> view = makeView_(terminal);
    const bool running = runningBlocks_.count(terminal) != 0;
    if (running) view->terminal = terminal;
    restyle(*view);
    std::weak_ptr<int> alive = alive_;
    // The callback is stored in the view itself, so a strong pointer inside it would keep the view
    // alive for good.
    std::weak_ptr<PaneTerminal> weakView = view;
    view->onFocus = [this, alive, terminal] {
        if (!alive.lock()) return;
        claim(terminal);
        onFocus(terminal);
    };
    view->onSized = [this, alive, weakView, terminal] {
        if (alive.lock()) firstSize(weakView, terminal);
    };
    view->onDrained = [this, alive] {
        if (alive.lock()) outputDrained();
    };
    // The view must be registered before startAttach, which looks it up by id.
    views_[terminal] = view;
    if (running) {
        startAttach(terminal, pending_.take(terminal));
    } else if (auto pending = pending_.take(terminal)) {
        view->feedHistory(*pending);
    }
    // For an id that no sync has listed, nothing is known about its process, so no notice is
    // written.
    if (knownBlocks_.count(terminal) && !running) view->feed(kExitedNotice);
    return view;
}

void TerminalStore::place(const std::string& terminal) {
    auto v = views_.find(terminal);
    if (v == views_.end()) return;
    v->second->place(pinnedGrid(terminal));
}

void TerminalStore::shown(const std::string& terminal, bool inWindow) {
    auto v = views_.find(terminal);
    if (v == views_.end() || !v->second->terminal) return;
    if (!inWindow) {
        Msg release;
        release.type = "release";
        release.terminal = terminal;
        daemon_.send(release);
        return;
    }
    // A pinned terminal keeps the other client's size when it is shown here, and a grid without
    // columns is not sent.
    const Grid grid = v->second->grid();
    if (!grids_.count(terminal) && grid.cols >= 1) sendSized("resize", terminal, grid);
}

void TerminalStore::claim(const std::string& terminal) {
    auto v = views_.find(terminal);
    if (v == views_.end() || !v->second->terminal) return;
    // The order matters: the pin is removed, the view is placed without it, and the grid is read
    // last, so the claim carries the size the view has after that.
    grids_.erase(terminal);
    place(terminal);
    sendSized("claim", terminal, v->second->grid());
}

// A push of 80 by 24 with `mine` false pins the terminal to that grid, and place passes it to the
// view. A push with `mine` true lifts the pin.
void TerminalStore::sizePushed(const std::string& terminal, std::int64_t cols, std::int64_t rows,
                               bool mine) {
    if (mine) {
        grids_.erase(terminal);
    } else {
        grids_[terminal] = Grid{static_cast<int>(cols), static_cast<int>(rows)};
    }
    place(terminal);
}

void TerminalStore::applicationActivated() {
    // The ids are gathered before claiming, so nothing a claim sets off can disturb the walk over
    // views_.
    std::vector<std::string> focused;
    for (const auto& [id, view] : views_)
        if (view->focusedInWindow()) focused.push_back(id);
    for (const std::string& id : focused) claim(id);
}

// A grid of 80 by 24 is sent as 80 by 23, then as 80 by 24. The first of the two has at least 1
// row. A pinned terminal sends neither, as its size belongs to another client.
void TerminalStore::firstSize(const std::weak_ptr<PaneTerminal>& weakView, const std::string& terminal) {
    std::shared_ptr<PaneTerminal> view = weakView.lock();
    if (!view || grids_.count(terminal)) return;
    const Grid grid = view->grid();
    // Two sizes, so that a program started at the daemon's default size sees
    // a change even when the view's grid happens to equal it.
    sendSized("resize", terminal, Grid{grid.cols, std::max(grid.rows - 1, 1)});
    sendSized("resize", terminal, grid);
}

void TerminalStore::sendSized(const char* type, const std::string& terminal, Grid grid) {
    Msg m;
    m.type = type;
    m.terminal = terminal;
    m.cols = grid.cols;
    m.rows = grid.rows;
    daemon_.send(m);
}

void TerminalStore::sizeChanged(PaneTerminal& source, int cols, int rows) {
    // Placing a view at a pinned grid may change its size too; reporting that would resize the
    // terminal under the client that set it.
    if (!source.terminal || grids_.count(*source.terminal)) return;
    sendSized("resize", *source.terminal, Grid{cols, rows});
}

void TerminalStore::send(PaneTerminal& source, std::string_view bytes) {
    if (!source.terminal) return;
    Msg m;
    m.type = "input";
    m.terminal = *source.terminal;
    m.data = std::string(bytes);
    daemon_.send(m);
}

bool TerminalStore::requestOpenLink(PaneTerminal& source, const std::string& link) {
    // The flag is set before the check, so it also marks a link opened in a view whose process has
    // ended, where the result is false.
    source.openedLink = true;
    if (!source.terminal) return false;
    return onOpenLink(*source.terminal, link);
}

std::optional<std::uint64_t> TerminalStore::replayed(const std::string& terminal) const {
    auto it = replayed_.find(terminal);
    if (it == replayed_.end()) return std::nullopt;
    return it->second;
}

std::optional<Grid> TerminalStore::pinnedGrid(const std::string& terminal) const {
    auto it = grids_.find(terminal);
    if (it == grids_.end()) return std::nullopt;
    return it->second;
}

// ---- appearance

void TerminalStore::restyle(PaneTerminal& view) {
    const GhosttyTerminalSettings settings = effective();
    view.setFont(viewFont(settings));
    view.setCursorStyle(settings.tervixCursor());
    configureColors(view);
}

void TerminalStore::configureColors(PaneTerminal& view) {
    view.setColours(viewColours(effective(), isDark_));
}

void TerminalStore::setDark(bool dark) {
    // The flag is stored first because restyle reads it when it picks the colours.
    isDark_ = dark;
    for (auto& [id, view] : views_) restyle(*view);
}

void TerminalStore::recolourViews() {
    for (auto& [id, view] : views_) configureColors(*view);
}

void TerminalStore::applyGhostty(const GhosttyTerminalSettings& settings) {
    // The settings are stored before the views are restyled, since restyle works from effective(),
    // not from the argument.
    ghosttySettings_ = settings;
    saveImportedSettings(json::write(settings.toJson()));
    for (auto& [id, view] : views_) restyle(*view);
}

void TerminalStore::clearGhostty() {
    ghosttySettings_.reset();
    saveImportedSettings(std::nullopt);
    for (auto& [id, view] : views_) restyle(*view);
}

void TerminalStore::applyOrvaneConfig(const std::optional<GhosttyTerminalSettings>& settings) {
    // The effective settings are compared before and after the swap, not the given ones, so a
    // change that does not alter the resulting font leaves it alone. Going from size 13 to 14
    // restyles the views; new colours at size 13 just recolour them.
    const GhosttyTerminalSettings before = effective();
    orvaneSettings_ = settings;
    const GhosttyTerminalSettings after = effective();
    // Reloading an unchanged configuration never resets the views' fonts.
    const bool fontChanged = after.fontFamily != before.fontFamily || after.fontSize != before.fontSize;
    for (auto& [id, view] : views_) {
        if (fontChanged) {
            restyle(*view);
        } else {
            configureColors(*view);
        }
        // The cursor is set here because configureColors does not touch it.
        view->setCursorStyle(after.tervixCursor());
    }
}

MacAppearance::Colors TerminalStore::resolvedColors(bool dark, std::optional<Colour> accent) const {
    // The app:: qualifier reaches the free function; the bare name would find this method instead.
    return app::resolvedColors(effective(), dark, accent);
}

}  // namespace app
