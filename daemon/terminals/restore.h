// Keeping the workspace model across restarts of the daemon: a save task
// rewrites `layout.json` about a second after the model changes, and at
// start-up the saved workspaces are rebuilt with fresh terminals in the saved
// arrangement, agent panes resuming their agent.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "events/layout.h"
#include "events/session.h"
#include "support/result.h"

namespace pty {
class Terminals;
}

namespace restore {

// Saved block id → the terminal id opened for it, for the whole restore.
using IdMap = std::map<std::string, std::string>;

// Rebuilds the workspaces saved in `path`; the number of panes opened. A
// missing or unreadable file restores nothing. Workspaces that fail are
// reported on standard error one by one, and the file is then copied to
// `layout-failed.json` beside it.
Result<std::uint64_t> restore(pty::Terminals& terminals, const std::filesystem::path& path);

// Writes the sessions compactly to a sibling created 0600, then renames it
// over `path`.
Result<void> write(const std::filesystem::path& path,
                   const std::map<std::string, events::Session>& sessions);

// Opens one saved pane (as a new tab, or split from `split`); its new id.
Result<std::string> open(pty::Terminals& terminals, const events::Session& saved,
                         const std::string& block, const std::optional<std::string>& split,
                         events::Axis axis, const std::string& label, IdMap& ids);
// Opens the panes of a saved split tree whose first pane is open already.
Result<void> build(pty::Terminals& terminals, const events::Session& saved,
                   const events::Layout& node, IdMap& ids);
// Gives the new tab's splits the saved ratios (refusals are ignored).
void ratios(pty::Terminals& terminals, const std::string& session, const std::string& window,
            const events::Layout& node, std::vector<std::uint64_t>& path);
// Focuses the pane opened for a saved block, when there is one.
void focus(pty::Terminals& terminals, const events::Session& saved, const IdMap& ids,
           const std::string& block);

// The save task. It writes one file per burst of model events, and flush()
// writes at once when a change has not been saved yet, so a daemon that
// ends does not lose its last second.
class Saver : public std::enable_shared_from_this<Saver> {
  public:
    Saver(std::filesystem::path path, std::shared_ptr<pty::Terminals> terminals);

    // Runs until the event broadcast closes.
    asio::awaitable<void> run();
    void flush();

  private:
    void save_now();
    void save_locked();

    std::filesystem::path path_;
    std::shared_ptr<pty::Terminals> terminals_;
    std::mutex lock_;  // one writer of the file at a time
    // The last event already in the file; none until the task has subscribed.
    std::optional<std::uint64_t> saved_sequence_;
};

// The save task's body: runs the saver until the event broadcast closes.
asio::awaitable<void> save(std::shared_ptr<Saver> saver);

// Where a restored pane starts: the foreground program's directory, else
// the pane's reported directory (a file URL's path, decoded).
std::optional<std::string> start_directory(const events::Block& block);

// The command that resumes an agent in a new pane: the default shell runs
// the agent's resume command, then stays as a login shell; with a parent,
// `/usr/bin/env ORVANE_PARENT=<parent>` runs it.
std::vector<std::string> resume_command(const std::string& shell, const std::string& resume,
                                        const std::optional<std::string>& parent);

}  // namespace restore
