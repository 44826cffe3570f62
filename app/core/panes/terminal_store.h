// The bridge between the daemon's terminals and the pane terminal views: one
// view per daemon terminal id, output routed to it or held until it exists,
// history fetched on attach and spliced with the live stream by stream
// position, the exit notice, sizes and claims between several clients, and
// the views' font, cursor and colours.
//
// A pane's block id and its daemon terminal id are the same string.
//
// Splicing: `replayed` is the stream position ("end") up to which a view has
// been fed. Live chunks at or below it are already shown and are dropped;
// while an attach is in flight, live chunks wait in `attaching` and only
// those past the history's end are fed after it. After a lost connection to
// the same daemon, or an "output.gap", each view is attached again from its
// own position, so its screen neither misses nor repeats output.
//
// History (an attach's data, or output held while a pane had no view) is
// fed as history: it rebuilds the screen, and the program's old questions in
// it are not answered again. Live chunks, queued or not, are fed as output.
//
// Single-threaded: every call, hook and reply runs on the thread of the
// daemon client.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/client/daemon_client_core.h"
#include "app/core/client/daemon_link.h"
#include "app/core/config/ghostty_settings.h"
#include "app/core/panes/pane_terminal.h"
#include "app/core/panes/pending_output.h"
#include "app/core/config/terminal_colours.h"
#include "app/core/config/user_defaults.h"

namespace app {

class TerminalStore {
  public:
    using ViewFactory = std::function<std::shared_ptr<PaneTerminal>(const std::string& terminal)>;

    // `importedSettings` is the stored JSON of the imported Ghostty settings;
    // text that does not decode gives none, silently.
    TerminalStore(DaemonLink& daemon, ViewFactory makeView,
                  std::optional<std::string> importedSettings = std::nullopt);
    // The imported settings read from and kept in the user defaults, which
    // must outlive the store.
    TerminalStore(DaemonLink& daemon, ViewFactory makeView, UserDefaults& defaults);
    TerminalStore(const TerminalStore&) = delete;
    TerminalStore& operator=(const TerminalStore&) = delete;

    // Output, size and output-gap hooks of the daemon client; they do nothing
    // once the store is gone.
    void install(DaemonClientCore::Hooks& hooks);

    // Hooks for the workspace store.
    std::function<void(const std::string& terminal)> onFocus = [](const std::string&) {};
    std::function<bool(const std::string& terminal, const std::string& text)> onOpenLink =
        [](const std::string&, const std::string&) { return false; };
    // The directory a terminal's relative links are read from; none while
    // it is not known.
    std::function<std::optional<std::string>(const std::string& terminal)> workingDirectoryOf =
        [](const std::string&) { return std::nullopt; };
    // Persists the imported settings' JSON (none: remove it).
    std::function<void(const std::optional<std::string>& json)> saveImportedSettings =
        [](const std::optional<std::string>&) {};

    // Output path.
    void receive(const std::string& terminal, std::string_view data, std::optional<std::uint64_t> end);
    void exited(const std::string& terminal, std::optional<std::int64_t> code);
    void sync(const std::set<std::string>& blocks, const std::set<std::string>& running);
    // The daemon was replaced: every view and all state are dropped. A view
    // on screen stays there, sending nothing, until the next sync, where a
    // new view takes its place when the new daemon has a block of the same
    // id (a restored layout reuses the ids).
    void reset();
    // The connection to the daemon was lost: live output of every attached
    // view waits until the next accepted snapshot of the same daemon
    // (sync), which attaches each view again from its own position.
    void connectionLost();
    // The daemon skipped output pushes for this connection.
    void outputGap();
    // Whether a view has more output waiting than it takes: the client then
    // stops reading until the views have caught up (resumeOutput).
    bool outputBacklogged() const;

    // Views.
    std::shared_ptr<PaneTerminal> view(const std::string& terminal);
    std::shared_ptr<PaneTerminal> existingView(const std::string& terminal) const;
    void place(const std::string& terminal);
    void shown(const std::string& terminal, bool inWindow);
    void claim(const std::string& terminal);
    void sizePushed(const std::string& terminal, std::int64_t cols, std::int64_t rows, bool mine);
    // Claims every terminal whose focused container is in a window.
    void applicationActivated();

    // What the views report (the terminal view's delegate).
    void sizeChanged(PaneTerminal& source, int cols, int rows);
    void send(PaneTerminal& source, std::string_view bytes);
    // True when the workspace store handled the link; otherwise the view
    // opens it the default way.
    bool requestOpenLink(PaneTerminal& source, const std::string& link);

    // Appearance.
    void setDark(bool dark);
    void applyGhostty(const GhosttyTerminalSettings& settings);
    void clearGhostty();
    void applyOrvaneConfig(const std::optional<GhosttyTerminalSettings>& settings);
    // Gives every view its colours again: a view without a background of
    // its own paints the window theme's tint, which changes after it.
    void recolourViews();
    GhosttyTerminalSettings effective() const { return effectiveSettings(ghosttySettings_, orvaneSettings_); }
    MacAppearance::Colors resolvedColors(bool dark, std::optional<Colour> accent) const;
    bool isDark() const { return isDark_; }
    const std::optional<GhosttyTerminalSettings>& ghosttySettings() const { return ghosttySettings_; }
    const std::optional<GhosttyTerminalSettings>& orvaneSettings() const { return orvaneSettings_; }

    // State, for the views and for tests.
    const std::map<std::string, std::shared_ptr<PaneTerminal>>& views() const { return views_; }
    const PendingOutput& pendingOutput() const { return pending_; }
    std::optional<std::uint64_t> replayed(const std::string& terminal) const;
    std::optional<Grid> pinnedGrid(const std::string& terminal) const;
    bool isAttaching(const std::string& terminal) const { return attaching_.count(terminal) != 0; }
    const std::set<std::string>& knownBlocks() const { return knownBlocks_; }
    const std::set<std::string>& runningBlocks() const { return runningBlocks_; }

    static std::string exitNotice(std::optional<std::int64_t> code);
    static constexpr std::string_view kExitedNotice = "\r\n\x1b[2m[process exited]\x1b[0m\r\n";

  private:
    struct Chunk {
        std::string bytes;
        std::optional<std::uint64_t> end;
    };

    void startAttach(const std::string& terminal, std::optional<std::string> pending);
    void attached(const std::string& terminal, std::uint64_t generation,
                  const std::shared_ptr<PaneTerminal>& view, const std::optional<std::string>& pending,
                  const Result<Msg>& reply);
    void feed(PaneTerminal& view, const std::string& terminal, std::string_view bytes,
              std::optional<std::uint64_t> end);
    void restyle(PaneTerminal& view);
    void configureColors(PaneTerminal& view);
    void firstSize(const std::weak_ptr<PaneTerminal>& view, const std::string& terminal);
    void sendSized(const char* type, const std::string& terminal, Grid grid);
    // A view caught up, or views went: reading goes on unless another view
    // is still behind.
    void outputDrained();

    DaemonLink& daemon_;
    ViewFactory makeView_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::map<std::string, std::shared_ptr<PaneTerminal>> views_;
    PendingOutput pending_;
    std::map<std::string, std::uint64_t> replayed_;
    std::map<std::string, std::vector<Chunk>> attaching_;
    // Bumped whenever a terminal is attached anew, so that the reply of a
    // superseded attach leaves the queue to the newer one.
    std::map<std::string, std::uint64_t> attachGeneration_;
    std::set<std::string> resumeAfterReconnect_;
    // The views of the daemon before a reset, until the sync that replaces them.
    std::map<std::string, std::shared_ptr<PaneTerminal>> replaced_;
    std::map<std::string, Grid> grids_;
    std::set<std::string> knownBlocks_;
    std::set<std::string> runningBlocks_;
    bool isDark_ = false;
    std::optional<GhosttyTerminalSettings> ghosttySettings_;
    std::optional<GhosttyTerminalSettings> orvaneSettings_;
};

}  // namespace app
