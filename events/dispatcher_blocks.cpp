// Panes joining the model and what their terminals report about them.
#include <algorithm>

#include "events/dispatcher.h"
#include "events/epoch_time.h"

namespace events {

namespace {

// Covers every session, not just one, because find_block takes a block id alone and stops at the
// first session holding it; a duplicate elsewhere could receive the wrong pane's updates.
bool any_session_holds(const std::map<std::string, Session>& sessions, const std::string& id) {
    return std::any_of(sessions.begin(), sessions.end(),
                       [&](const auto& entry) { return entry.second.blocks.count(id) != 0; });
}

// What a terminal event says about the block that stays in the model; the
// other kinds are only passed on.
struct UpdateBlock {
    Block& block;

    void operator()(const TerminalEvent::TitleChanged& e) const { block.title = e.title; }
    void operator()(const TerminalEvent::PwdChanged& e) const { block.pwd = e.pwd; }
    void operator()(const TerminalEvent::ProcessChanged& e) const {
        block.foreground = e.foreground;
    }
    // Overload resolution prefers the exact non-template matches above, so this takes only the
    // remaining kinds; a kind added later lands here silently and leaves the block untouched.
    template <typename Other>
    void operator()(const Other&) const {}
};

}  // namespace

// The answer holds only until the lock is released, so add_block repeats these checks. It is also
// stricter: a floating or hidden block passes here but cannot be split there.
Result<void> Dispatcher::validate_target(const std::string& session_id,
                                         const std::optional<std::string>& block_id) const {
    std::lock_guard lock(mu_);
    auto it = inner_.sessions.find(session_id);
    if (it == inner_.sessions.end()) return fail("unknown session");
    if (block_id && it->second.blocks.count(*block_id) == 0) return fail("unknown block");
    return {};
}

// Every check that can fail comes before the first change, so a refused call leaves the session,
// the window counter and the event sequence as they were.
Result<void> Dispatcher::add_block(const std::string& session_id, const std::string& block_id,
                                   const std::optional<std::string>& target, Axis axis,
                                   const std::string& label,
                                   const std::optional<std::string>& parent) {
    std::lock_guard lock(mu_);
    auto found = inner_.sessions.find(session_id);
    if (found == inner_.sessions.end()) return fail("unknown session");
    Session& session = found->second;
    if (any_session_holds(inner_.sessions, block_id)) return fail("duplicate block");

    // Points into session.windows and stays valid because only the branch without a split appends
    // to that vector.
    Window* split_window = nullptr;
    if (target) {
        if (session.blocks.count(*target) == 0) return fail("unknown block");
        for (auto& window : session.windows) {
            if (window.layout.contains(*target)) {
                split_window = &window;
                break;
            }
        }
        if (!split_window) return fail("only a docked pane can be split");
    }

    // An unknown parent is dropped rather than refused, and the pane then counts as having none,
    // so its tab may take the focus.
    std::optional<std::string> kept_parent;
    if (parent && any_session_holds(inner_.sessions, *parent)) kept_parent = parent;
    // A tab opened from another pane must not steal the focus of a workspace
    // that is already showing something.
    const bool background = kept_parent && !target && session.active_window.has_value();

    // Advances for a split too, although no tab uses the number: after w1, a split consumes 2 and
    // the next new tab is w3.
    ++inner_.window_counter;
    std::string window_id = "w" + std::to_string(inner_.window_counter);

    Block block;
    block.block_id = block_id;
    block.parent = std::move(kept_parent);
    block.started = epoch_millis();
    session.blocks.emplace(block_id, std::move(block));

    std::string receiving;
    if (split_window) {
        split_window->layout.split(*target, block_id, axis);
        split_window->selected_block = block_id;
        split_window->zoomed_block.reset();
        receiving = split_window->window_id;
    } else {
        Window window;
        window.window_id = window_id;
        window.label = label;
        window.layout = Layout(block_id);
        window.selected_block = block_id;
        session.windows.push_back(std::move(window));
        receiving = window_id;
    }

    bool activated = false;
    // An empty active_window compares unequal to any id, so the first tab of an empty workspace
    // becomes active even when it has a parent.
    if (!background && session.active_window != receiving) {
        session.active_window = receiving;
        activated = true;
    }

    // Tab first, then block, then activation, so a subscriber has heard of each id before a later
    // event refers to it.
    if (!split_window)
        inner_.session_event(session_id, SessionEvent::WindowCreated{window_id, label});
    inner_.session_event(session_id, SessionEvent::BlockCreated{block_id});
    if (activated) inner_.session_event(session_id, SessionEvent::ActiveWindowChanged{receiving});
    inner_.changed(session_id);
    return {};
}

void Dispatcher::terminal_event(const std::string& block_id, TerminalEvent event) {
    std::lock_guard lock(mu_);
    auto [session, block] = inner_.find_block(block_id);
    // An ended program's late output must not rewrite what the pane showed last.
    if (!block || !block->running) return;
    // Must run before the event is moved into the envelope below, since it copies from the event's
    // fields.
    std::visit(UpdateBlock{*block}, event.kind);
    inner_.terminal(session->session_id, block_id, std::move(event));
}

void Dispatcher::exited(const std::string& block_id, std::optional<std::int32_t> exit_code) {
    std::lock_guard lock(mu_);
    auto [session, block] = inner_.find_block(block_id);
    if (!block || !block->running) return;
    // Clearing this makes a second call return early, so a block's exit is announced once; later
    // terminal events and status updates are turned away by the same flag.
    block->running = false;
    block->exit_code = exit_code;

    // Status events caused by the exit go out ahead of ChildExited.
    for (auto& event : block->statuses.lifecycle("process_exit"))
        inner_.terminal(session->session_id, block_id, std::move(event));

    TerminalEvent::ChildExited exit;
    exit.exit_code = exit_code;
    // No code gives "wait failed", 0 leaves error untouched, and 3 gives "exit status 3".
    if (!exit_code)
        exit.error = "wait failed";
    else if (*exit_code != 0)
        exit.error = "exit status " + std::to_string(*exit_code);
    inner_.terminal(session->session_id, block_id, TerminalEvent{std::move(exit)});
}

}  // namespace events
