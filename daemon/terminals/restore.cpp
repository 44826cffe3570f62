/*
 * Reopens the panes of a saved layout as new terminals and writes the layout back to disk as it
 * changes. `restore` parses the file and rebuilds workspace by workspace: each window's panes are
 * spawned by splitting, then its ratios and focus are set through layout commands. New terminals
 * get new ids, so one map from saved to new block ids runs through all the steps, and a pane must
 * be opened before anything refers to it. `Saver` follows the dispatcher's events, gathers bursts
 * into single writes, and remembers the sequence last written so that a final flush can skip an
 * unchanged layout.
 */
#include "daemon/terminals/restore.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "daemon/terminals/pty.h"
#include "events/session_map.h"
#include "support/broadcast_async.h"
#include "support/percent_decoded.h"
#include "support/posix/files.h"
#include "support/quoted_text.h"

namespace restore {
namespace {

using events::Command;

// The result points into `snapshot` and is valid only as long as that is.
const events::Session* find_session(const events::Snapshot& snapshot, const std::string& id) {
    const auto it = snapshot.sessions.find(id);
    return it == snapshot.sessions.end() ? nullptr : &it->second;
}

// A login shell waiting at its prompt is no agent to resume; a shell that
// runs a command (`-c`) may well be one.
bool bare_shell(const std::optional<events::Process>& foreground) {
    // With no foreground process recorded this is not taken for a bare shell, so a resume record
    // can still be used.
    if (!foreground) return false;
    std::string_view name = foreground->name;
    // A login shell's name conventionally starts with a dash, as in "-zsh".
    while (!name.empty() && name.front() == '-')
        name.remove_prefix(1);
    if (name != "sh" && name != "zsh" && name != "bash" && name != "fish") return false;
    const auto argv = foreground->extra.find("argv");
    if (argv != foreground->extra.end() && argv->second.is_array()) {
        for (const json::Value& argument : argv->second.as_array()) {
            if (argument.is_string() && argument.as_string() == "-c") return false;
        }
    }
    return true;
}

// Inside single quotes a shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Stops at the first pane or required command that fails; panes opened until then stay open and
// stay in `ids`. Refused ratios and focus changes do not stop it.
Result<void> restore_workspace(pty::Terminals& terminals, const events::Session& saved,
                               IdMap& ids) {
    const std::string& session = saved.session_id;
    {
        const events::Snapshot snapshot = terminals.dispatcher().snapshot();
        if (const events::Session* open = find_session(snapshot, session)) {
            // A session that exists without windows is reused and only relabelled; one with
            // windows is left as it is.
            if (!open->windows.empty()) return fail("a workspace with this id is already open");
            ORVANE_TRY(terminals.command({Command::Label{session, std::nullopt, saved.label}}));
        } else {
            ORVANE_TRY(
                terminals.command({Command::CreateSession{session, saved.label, saved.remote}}));
        }
    }

    for (const events::Window& window : saved.windows) {
        // Without a split target the first pane opens a new tab. `build` then finds it in `ids`
        // and splits the rest off it.
        auto first = open(terminals, saved, window.layout.first_leaf(), std::nullopt,
                          events::Axis::Horizontal, window.label, ids);
        if (!first.ok()) return first.error();
        ORVANE_TRY(build(terminals, saved, window.layout, ids));
        for (const events::Floating& floating : window.floating) {
            // A floating pane is opened as a split of the tab's first pane and then floated. The
            // ratios come afterwards, because their paths address the finished layout tree.
            auto opened = open(terminals, saved, floating.block_id, *first,
                               events::Axis::Horizontal, "", ids);
            if (!opened.ok()) return opened.error();
            ORVANE_TRY(terminals.command({Command::Float{session, *opened, floating.frame}}));
        }

        // A fresh snapshot is needed to learn the new tab's window id; the tab is recognised by
        // its first pane, whose new id is known.
        const events::Snapshot snapshot = terminals.dispatcher().snapshot();
        const events::Session* rebuilt = find_session(snapshot, session);
        const events::Window* tab = nullptr;
        if (rebuilt != nullptr) {
            for (const events::Window& candidate : rebuilt->windows) {
                if (candidate.layout.first_leaf() == *first) tab = &candidate;
            }
        }
        if (tab == nullptr) return fail("restored window vanished");
        std::vector<std::uint64_t> path;
        ratios(terminals, session, tab->window_id, window.layout, path);
        focus(terminals, saved, ids, window.selected_block);
    }

    for (const std::string& hidden : saved.hidden) {
        auto opened =
            open(terminals, saved, hidden, std::nullopt, events::Axis::Horizontal, "", ids);
        if (!opened.ok()) return opened.error();
        ORVANE_TRY(terminals.command({Command::Hide{session, *opened}}));
    }

    // Repeated at the end because the loop above moved the focus with every window and would leave
    // it in the last one.
    if (!saved.windows.empty() && saved.active_window) {
        for (const events::Window& window : saved.windows) {
            if (window.window_id == *saved.active_window) {
                focus(terminals, saved, ids, window.selected_block);
                break;
            }
        }
    }
    return {};
}

}  // namespace

// The directory recorded for the foreground process wins over the one the shell reported, which
// may be a plain path or a file URL.
std::optional<std::string> start_directory(const events::Block& block) {
    if (block.foreground && !block.foreground->cwd.empty()) return block.foreground->cwd;
    if (!block.pwd) return std::nullopt;
    std::string_view pwd = *block.pwd;
    constexpr std::string_view kFile = "file://";
    if (pwd.substr(0, kFile.size()) != kFile) return std::string(pwd);
    pwd.remove_prefix(kFile.size());
    // Shell hooks percent-encode the path of the URL they report.
    const auto slash = pwd.find('/');
    return support::percent_decoded(slash == std::string_view::npos ? pwd : pwd.substr(slash));
}

// For /bin/zsh and a resume command `x` the last argument is "x; exec '/bin/zsh' -l", so a login
// shell takes over the pane when `x` ends. `resume` goes in unquoted for the shell to parse, so
// the caller must have checked it. The parent is set through env ahead of the shell, so that the
// resumed command inherits it.
std::vector<std::string> resume_command(const std::string& shell, const std::string& resume,
                                        const std::optional<std::string>& parent) {
    const bool fish = shell.size() >= 4 && shell.compare(shell.size() - 4, 4, "fish") == 0;
    std::vector<std::string> argv;
    if (parent) argv = {"/usr/bin/env", "ORVANE_PARENT=" + *parent};
    argv.push_back(shell);
    argv.push_back(fish ? "-l" : "-li");
    argv.push_back("-c");
    argv.push_back(resume + "; exec " + single_quoted(shell) + " -l");
    return argv;
}

Result<std::string> open(pty::Terminals& terminals, const events::Session& saved,
                         const std::string& block, const std::optional<std::string>& split,
                         events::Axis axis, const std::string& label, IdMap& ids) {
    pty::SpawnOptions options;
    options.session = saved.session_id;
    options.label = label;
    options.split = split;
    options.axis = axis;
    options.cols = 80;
    options.rows = 24;

    std::optional<events::Resume> resume;
    if (const auto found = saved.blocks.find(block); found != saved.blocks.end()) {
        const events::Block& record = found->second;
        if (record.parent) {
            // Saved parent ids mean nothing to the new terminals. A parent not opened yet has no
            // entry in `ids`, and the pane then starts without one.
            if (const auto parent = ids.find(*record.parent); parent != ids.end()) {
                options.parent = parent->second;
            }
        }
        // The file is outside data: a resume record goes into a shell command
        // only when it passes the same check as one a client sets.
        if (record.resume && record.running && !bare_shell(record.foreground) &&
            record.resume->check().ok()) {
            resume = record.resume;
            options.command =
                resume_command(pty::default_shell(), resume->command(), options.parent);
        }
        options.cwd = start_directory(record);
    }

    auto opened = terminals.spawn_at(options);
    if (!opened.ok()) return opened.error();
    // `build`, `focus` and later children look the pane up here by its saved id.
    ids[block] = *opened;
    // Set only now because it is stored under the new id; a refusal does not undo the opened pane.
    if (resume) (void)terminals.dispatcher().set_resume(*opened, *resume);
    return opened;
}

// Expects the node's first pane to be open already. The second side is split off before either
// side is divided further, so that it spans the whole node. For ((a, b), c) with a open, c is
// split from a first and then b from a; the other way round would give ((a, c), b).
Result<void> build(pty::Terminals& terminals, const events::Session& saved,
                   const events::Layout& node, IdMap& ids) {
    const events::Layout::Split* split = node.as_split();
    if (split == nullptr) return {};
    const auto first = ids.find(split->first->first_leaf());
    if (first == ids.end()) return fail("restored window vanished");
    const std::string target = first->second;
    auto opened = open(terminals, saved, split->second->first_leaf(), target, split->axis, "", ids);
    if (!opened.ok()) return opened.error();
    ORVANE_TRY(build(terminals, saved, *split->first, ids));
    return build(terminals, saved, *split->second, ids);
}

// The path leads from the root to a split, 0 for the first side and 1 for the second, so the
// second side of the root's first side is 0, 1. Each call leaves the path as it found it, which
// lets the caller change its own last step.
void ratios(pty::Terminals& terminals, const std::string& session, const std::string& window,
            const events::Layout& node, std::vector<std::uint64_t>& path) {
    const events::Layout::Split* split = node.as_split();
    if (split == nullptr) return;
    // A ratio the model refuses keeps the one it chose while rebuilding.
    (void)terminals.command({Command::Resize{session, window, path, split->ratio}});
    path.push_back(0);
    ratios(terminals, session, window, *split->first, path);
    path.back() = 1;
    ratios(terminals, session, window, *split->second, path);
    path.pop_back();
}

// A saved block that was not reopened is passed over, and a refused focus is ignored: neither is
// worth failing a restore for.
void focus(pty::Terminals& terminals, const events::Session& saved, const IdMap& ids,
           const std::string& block) {
    const auto opened = ids.find(block);
    if (opened == ids.end()) return;
    (void)terminals.command({Command::Focus{saved.session_id, opened->second}});
}

Result<std::uint64_t> restore(pty::Terminals& terminals, const std::filesystem::path& path) {
    const auto text = posix::read_file(path);
    // A file that cannot be read counts as nothing to restore, while one that cannot be parsed is
    // an error.
    if (!text) return std::uint64_t{0};
    auto saved = events::parse_session_map(*text);
    if (!saved.ok()) return fail(path.string() + ": " + saved.error().message);

    IdMap ids;
    bool failed = false;
    // One workspace's failure does not keep the others from being restored. They share `ids`, so a
    // parent opened in an earlier workspace is still found.
    for (const auto& [name, session] : *saved) {
        if (auto restored = restore_workspace(terminals, session, ids); !restored.ok()) {
            std::fprintf(stderr, "orvane-daemon cannot restore workspace %s: %s\n",
                         support::quoted(session.label).c_str(), restored.error().message.c_str());
            failed = true;
        }
    }
    // Keeps a copy of the saved layout, because a later save to the same path would replace it
    // with only what was reopened. A failed copy is ignored.
    if (failed) {
        std::error_code ignored;
        std::filesystem::copy_file(path, path.parent_path() / "layout-failed.json",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    return std::uint64_t{ids.size()};
}

Result<void> write(const std::filesystem::path& path,
                   const std::map<std::string, events::Session>& sessions) {
    std::string text;
    text.reserve(128);
    events::write_session_map(sessions, text);
    return posix::replace_file(path, text, 0600);
}

Saver::Saver(std::filesystem::path path, std::shared_ptr<pty::Terminals> terminals)
    : path_(std::move(path)), terminals_(std::move(terminals)) {}

asio::awaitable<void> Saver::run() {
    using asio::experimental::as_tuple;
    auto [snapshot, events] = terminals_->dispatcher().subscribe();
    {
        std::lock_guard guard(lock_);
        saved_sequence_ = snapshot.sequence;  // nothing is written at start
    }
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (;;) {
        // Any envelope, or news of lost ones, starts a burst.
        auto [error, got] = co_await support::async_receive(events, as_tuple(asio::use_awaitable));
        if (error || got.status == support::ReceiveStatus::closed) co_return;
        // The second runs from the first event and is not restarted by later ones, so steady
        // changes cannot put off saving for ever.
        pause.expires_after(std::chrono::seconds(1));
        auto [cancelled] = co_await pause.async_wait(as_tuple(asio::use_awaitable));
        if (cancelled) co_return;
        // Drained before the snapshot is taken: a change arriving after this loop stays queued and
        // starts another round. If the channel has closed, this burst is still saved and the next
        // receive ends the task.
        for (;;) {
            const auto drained = events.try_receive();
            if (drained.status == support::ReceiveStatus::empty ||
                drained.status == support::ReceiveStatus::closed) {
                break;
            }
        }
        save_now();
    }
}

// The coroutine holds its own reference, which keeps the `Saver` alive while `run` is suspended.
asio::awaitable<void> save(std::shared_ptr<Saver> saver) {
    co_await saver->run();
}

void Saver::flush() {
    std::lock_guard guard(lock_);
    if (!saved_sequence_) return;  // the task never started: nothing is ours to write
    if (terminals_->dispatcher().snapshot().sequence == *saved_sequence_) return;
    save_locked();
}

void Saver::save_now() {
    std::lock_guard guard(lock_);
    save_locked();
}

// The caller holds `lock_`. The snapshot is taken under it too, so an older layout cannot be
// written over a newer one by two overlapping saves. After a failed write the saved sequence stays
// as it was, so `flush` still sees a difference and tries again.
void Saver::save_locked() {
    const events::Snapshot snapshot = terminals_->dispatcher().snapshot();
    if (auto written = write(path_, snapshot.sessions); !written.ok()) {
        std::fprintf(stderr, "orvane-daemon cannot save the layout to %s: %s\n",
                     path_.string().c_str(), written.error().message.c_str());
        return;
    }
    saved_sequence_ = snapshot.sequence;
}

}  // namespace restore
