// Layout commands: the code that changes the shape of the model.
//
// A command edits a working copy of one session and replaces the stored
// session only when it succeeded and the copy differs from the stored one;
// its events are published after that, all under the one lock, with
// session_view_changed last.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "events/command.h"
#include "events/dispatcher.h"
#include "events/session_detach.h"

namespace events {

namespace {

constexpr double kMinRatio = 0.05;
constexpr double kMaxRatio = 0.95;
// Used as it is, without fit(): it lies well inside the tab already.
constexpr Frame kDefaultFrame{0.2, 0.2, 0.6, 0.6};

using Events = std::vector<SessionEvent::Kind>;

bool is_sole_leaf(const Layout& layout, std::string_view block) {
    const Layout::Block* leaf = layout.as_block();
    return leaf != nullptr && leaf->block_id == block;
}

bool floats_in(const Window& window, std::string_view block) {
    return std::any_of(window.floating.begin(), window.floating.end(),
                       [&](const Floating& f) { return f.block_id == block; });
}

// Tabs are always scanned in tab order; the first match wins.
template <typename Match>
Window* first_tab(Session& session, Match match) {
    auto it = std::find_if(session.windows.begin(), session.windows.end(), match);
    return it == session.windows.end() ? nullptr : &*it;
}

Window* holding_tab(Session& session, std::string_view block) {
    return first_tab(
        session, [&](const Window& w) { return w.layout.contains(block) || floats_in(w, block); });
}

Window* docking_tab(Session& session, std::string_view block) {
    return first_tab(session, [&](const Window& w) { return w.layout.contains(block); });
}

Window* tab_by_id(Session& session, std::string_view id) {
    return first_tab(session, [&](const Window& w) { return w.window_id == id; });
}

// The tab a command acted on becomes the active one.
void activate(Session& session, const Window& tab, Events& events) {
    if (session.active_window != tab.window_id) {
        events.emplace_back(SessionEvent::ActiveWindowChanged{tab.window_id});
        session.active_window = tab.window_id;
    }
}

void close_tab(Session& session, std::size_t position, Events& events) {
    const std::string closed = session.windows[position].window_id;
    session.windows.erase(session.windows.begin() + static_cast<std::ptrdiff_t>(position));
    events.emplace_back(SessionEvent::WindowClosed{closed});
    if (session.active_window != closed) return;
    if (session.windows.empty()) {
        session.active_window.reset();
        return;
    }
    // The tab before the closed one, or the new first tab.
    const Window& next = session.windows[position == 0 ? 0 : position - 1];
    session.active_window = next.window_id;
    events.emplace_back(SessionEvent::ActiveWindowChanged{next.window_id});
}

// Sets a session's blocks aside for as long as it lives. Commands never edit
// a block, they only drop whole ones (the closed list records which), so the
// working copy and the change test leave the blocks out: copying and encoding
// every pane's status records under the lock would cost far more than the
// layout that actually changes.
class BlocksAside {
  public:
    explicit BlocksAside(Session& session) : session_(session) { blocks_.swap(session_.blocks); }
    ~BlocksAside() { blocks_.swap(session_.blocks); }
    BlocksAside(const BlocksAside&) = delete;
    BlocksAside& operator=(const BlocksAside&) = delete;

    const std::map<std::string, Block>& blocks() const { return blocks_; }

  private:
    Session& session_;
    std::map<std::string, Block> blocks_;
};

// The rules of the commands that edit one session, applied to `view`, the
// working copy of everything but the blocks.
struct Apply {
    Session& view;
    const std::map<std::string, Block>& blocks;
    std::vector<std::string>& closed;
    Events& events;

    bool has_block(const std::string& id) const {
        return blocks.count(id) != 0 && std::find(closed.begin(), closed.end(), id) == closed.end();
    }

    Result<void> operator()(const Command::Focus& c) {
        Window* tab = holding_tab(view, c.block);
        if (tab == nullptr) return fail("unknown block");
        tab->selected_block = c.block;
        if (tab->zoomed_block) tab->zoomed_block = c.block;
        activate(view, *tab, events);
        return {};
    }

    Result<void> operator()(const Command::Zoom& c) {
        Window* tab = holding_tab(view, c.block);
        if (tab == nullptr) return fail("unknown block");
        if (!c.enabled) {
            tab->zoomed_block.reset();
            return {};
        }
        tab->selected_block = c.block;
        tab->zoomed_block = c.block;
        activate(view, *tab, events);
        return {};
    }

    Result<void> operator()(const Command::Resize& c) {
        // Judged before the tab is looked up; NaN fails both comparisons.
        if (!(std::isfinite(c.ratio) && c.ratio >= kMinRatio && c.ratio <= kMaxRatio))
            return fail("ratio must be between 0.05 and 0.95");
        Window* tab = tab_by_id(view, c.window);
        if (tab == nullptr) return fail("unknown window");
        return tab->layout.resize(c.path, c.ratio);
    }

    Result<void> operator()(const Command::Close& c) {
        if (!has_block(c.block)) return fail("unknown block");
        closed.push_back(c.block);
        events.emplace_back(SessionEvent::BlockClosed{c.block});
        return detach(view, c.block, events);
    }

    Result<void> operator()(const Command::Swap& c) {
        Window* tab = first_tab(view, [&](const Window& w) {
            return w.layout.contains(c.block) && w.layout.contains(c.with);
        });
        if (tab == nullptr) return fail("panes are not in the same tab");
        tab->layout.swap(c.block, c.with);
        return {};
    }

    Result<void> operator()(const Command::Float& c) {
        std::optional<Frame> fitted;
        if (c.frame) {
            auto f = fit(*c.frame);
            if (!f.ok()) return f.error();
            fitted = *f;
        }

        for (Window& tab : view.windows) {
            auto entry = std::find_if(tab.floating.begin(), tab.floating.end(),
                                      [&](const Floating& f) { return f.block_id == c.block; });
            if (entry == tab.floating.end()) continue;
            // Already floating: only the frame may change.
            if (fitted) entry->frame = *fitted;
            return {};
        }

        std::string target;
        if (Window* tab = docking_tab(view, c.block)) {
            if (is_sole_leaf(tab->layout, c.block))
                return fail("a tab's last docked pane cannot float");
            target = tab->window_id;
        } else {
            if (std::find(view.hidden.begin(), view.hidden.end(), c.block) == view.hidden.end())
                return fail("unknown block");
            if (!view.active_window) return fail("the workspace has no tab");
            target = *view.active_window;
        }

        ORVANE_TRY(detach(view, c.block, events));
        // The docking tab keeps another docked pane, and a hidden pane's
        // detach touches no tab, so the target is still there; an active
        // window naming no tab can only come from data made elsewhere, and is
        // refused like a missing one before the command is committed.
        Window* tab = tab_by_id(view, target);
        if (tab == nullptr) return fail("the workspace has no tab");
        tab->floating.push_back(Floating{c.block, fitted.value_or(kDefaultFrame)});
        tab->selected_block = c.block;
        return {};
    }

    Result<void> operator()(const Command::Dock& c) {
        if (view.windows.empty()) return fail("target pane is not docked in this workspace");
        if (docking_tab(view, c.block) != nullptr) return fail("pane is already docked");
        if (docking_tab(view, c.target) == nullptr)
            return fail("target pane is not docked in this workspace");
        ORVANE_TRY(detach(view, c.block, events));
        // The block was floating or hidden, so detach changed no layout and
        // the target's tab is still there.
        Window* tab = docking_tab(view, c.target);
        tab->layout.split(c.target, c.block, c.axis);
        tab->selected_block = c.block;
        tab->zoomed_block.reset();
        activate(view, *tab, events);
        return {};
    }

    Result<void> operator()(const Command::Hide& c) {
        if (!has_block(c.block)) return fail("unknown block");
        ORVANE_TRY(detach(view, c.block, events));
        view.hidden.push_back(c.block);
        return {};
    }

    Result<void> operator()(const Command::Label& c) {
        if (!c.window) {
            view.label = c.label;
            events.emplace_back(SessionEvent::SessionLabelChanged{c.label});
            return {};
        }
        Window* tab = tab_by_id(view, *c.window);
        if (tab == nullptr) return fail("unknown window");
        tab->label = c.label;
        events.emplace_back(SessionEvent::WindowLabelChanged{tab->window_id, c.label});
        return {};
    }

    // Routed by Dispatcher::command before a working copy is made.
    Result<void> operator()(const Command::CreateSession&) { return fail("unknown session"); }
    Result<void> operator()(const Command::DestroySession&) { return fail("unknown session"); }
};

}  // namespace

Result<void> detach(Session& session, std::string_view block, Events& events) {
    auto hidden = std::find(session.hidden.begin(), session.hidden.end(), block);
    if (hidden != session.hidden.end()) {
        session.hidden.erase(hidden);
        return {};
    }

    Window* tab = holding_tab(session, block);
    if (tab == nullptr) return fail("unknown block");
    std::erase_if(tab->floating, [&](const Floating& f) { return f.block_id == block; });

    if (tab->layout.contains(block)) {
        std::optional<Layout> rest = Layout::remove(std::move(tab->layout), block);
        if (rest) {
            tab->layout = std::move(*rest);
        } else if (!tab->floating.empty()) {
            // A tab never stands empty: its oldest floating pane docks in the
            // place of the last docked one, and its frame is forgotten.
            tab->layout = Layout(std::move(tab->floating.front().block_id));
            tab->floating.erase(tab->floating.begin());
        } else {
            close_tab(session, static_cast<std::size_t>(tab - session.windows.data()), events);
            return {};
        }
    }

    if (tab->selected_block == block) tab->selected_block = tab->layout.first_leaf();
    if (tab->zoomed_block == block) tab->zoomed_block.reset();
    return {};
}

Result<std::vector<std::string>> Dispatcher::command(Command command) {
    std::lock_guard lock(mu_);

    if (auto* create = std::get_if<Command::CreateSession>(&command.op)) {
        if (create->session.empty() || inner_.sessions.count(create->session) != 0)
            return fail("session already exists or empty id");
        Session session;
        session.session_id = create->session;
        session.label = create->label;
        session.remote = std::move(create->remote);
        SessionInfo info{session.session_id, session.label};
        inner_.sessions.emplace(session.session_id, std::move(session));
        inner_.emit(
            Event{Event::OfServer{ServerEvent{ServerEvent::SessionCreated{std::move(info)}}}});
        return std::vector<std::string>{};
    }

    if (auto* destroy = std::get_if<Command::DestroySession>(&command.op)) {
        auto node = inner_.sessions.extract(destroy->session);
        if (node.empty()) return fail("unknown session");
        // The map is ordered by byte order of the ids already.
        std::vector<std::string> closed;
        closed.reserve(node.mapped().blocks.size());
        for (const auto& entry : node.mapped().blocks)
            closed.push_back(entry.first);
        inner_.emit(Event{Event::OfServer{
            ServerEvent{ServerEvent::SessionDestroyed{std::move(destroy->session)}}}});
        return closed;
    }

    const std::string session_id =
        std::visit([](const auto& c) -> const std::string& { return c.session; }, command.op);
    auto found = inner_.sessions.find(session_id);
    if (found == inner_.sessions.end()) return fail("unknown session");
    Session& stored = found->second;

    std::vector<std::string> closed;
    Events events;
    Session view;
    bool unchanged = false;
    {
        BlocksAside aside(stored);
        view = stored;
        auto applied = std::visit(Apply{view, aside.blocks(), closed, events}, command.op);
        if (!applied.ok()) return applied.error();
        // A closed pane leaves the blocks map, which always makes a difference.
        // Otherwise the records are compared field by field: their value
        // forms write every field, and no number in a session can be one that
        // the value form would blur (ratios are range-checked and frames
        // fitted before they enter, and JSON carries no NaN), so this gives
        // the answer of comparing the two value forms without building them,
        // which would cost several times the rest of the command.
        unchanged = closed.empty() && view == stored;
    }
    if (unchanged) return closed;

    view.blocks = std::move(stored.blocks);
    for (const std::string& id : closed)
        view.blocks.erase(id);
    stored = std::move(view);

    for (SessionEvent::Kind& kind : events)
        inner_.session_event(session_id, std::move(kind));
    inner_.changed(session_id);
    return closed;
}

Result<void> Dispatcher::set_resume(const std::string& block_id, Resume resume) {
    std::lock_guard lock(mu_);
    auto [session, block] = inner_.find_block(block_id);
    if (block == nullptr) return fail("unknown block");
    block->resume = std::move(resume);
    // Announced on every call, also when the data is the same as before.
    inner_.changed(session->session_id);
    return {};
}

bool Dispatcher::sole_docked(const std::string& session_id, const std::string& block_id) const {
    std::lock_guard lock(mu_);
    auto found = inner_.sessions.find(session_id);
    if (found == inner_.sessions.end()) return false;
    const auto& windows = found->second.windows;
    return std::any_of(windows.begin(), windows.end(),
                       [&](const Window& w) { return is_sole_leaf(w.layout, block_id); });
}

}  // namespace events
