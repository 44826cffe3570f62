// The app's central store: its copy of the daemon's workspaces, tabs and
// panes for the window, per-pane metadata, and the hooks that keep them
// current. It never edits its copy of the model itself: snapshots replace it,
// and pane events change pane metadata; structural events make it fetch a
// fresh snapshot until the current workspace has caught up.
//
// Everything runs on the thread of the daemon client (the Qt main thread).
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/daemon_client_core.h"
#include "app/core/daemon_link.h"
#include "app/core/event_envelope.h"
#include "app/core/event_snapshot.h"
#include "app/core/pane_meta.h"
#include "app/core/tab.h"
#include "app/core/terminal_store.h"
#include "app/core/workspace_services.h"

namespace app {

enum class EditorKind { renameSession, renameTab, addHost, editHost, newSession, goDirectory };
enum class AppearanceMode { system, light, dark };
enum class TabStripLayout { horizontal, vertical };

class Workspace : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kReconnecting = "Reconnecting to daemon\u2026";
    static constexpr const char* kSnapshotMissing = "snapshot reply missing state";

    // Runs the start-up: reads the user defaults, hooks itself to the
    // terminal store, the notification service and the daemon client, loads
    // the configuration, and starts the client (`start`).
    Workspace(DaemonLink& daemon, DaemonClientCore::Hooks& hooks, std::function<void()> start,
              TerminalStore& terminals, WorkspaceServices& services, std::string home,
              QObject* parent = nullptr);

    // State.
    const std::vector<Tab>& tabs() const { return tabs_; }
    int selected() const { return selected_; }
    const std::map<std::string, PaneMeta>& metas() const { return metas_; }
    const std::string& sessionID() const { return sessionID_; }
    const std::optional<std::string>& commandError() const { return commandError_; }
    AppearanceMode appearance() const { return appearance_; }
    TabStripLayout tabStripLayout() const { return tabStripLayout_; }
    bool backgroundImageEnabled() const { return backgroundImageEnabled_; }
    const std::optional<EventSnapshot>& snapshot() const { return snapshot_; }
    std::uint64_t latestEventSequence() const { return latestEventSequence_; }
    std::uint64_t requiredRevision() const { return requiredRevision_; }
    bool refreshing() const { return refreshing_; }
    bool creatingInitialTab() const { return creatingInitialTab_; }

    // Derived values.
    std::vector<const SessionSnapshot*> sessions() const;
    const SessionSnapshot* currentSession() const;
    std::string name() const;
    Tab tab() const;
    PaneMeta meta(const std::string& block) const;

    // Daemon hooks (public for the tests that drive the store directly).
    void apply(const EventSnapshot& snapshot);
    void apply(const EventEnvelope& event);
    void snapshotArrived(const EventSnapshot& snapshot);
    void disconnected();
    // Starts the refresh loop unless one runs.
    void refresh();
    // Asks the daemon for a new tab; `done` gets whether it was accepted.
    void createTab(std::optional<std::string> session, std::optional<std::string> cwd,
                   std::function<void(bool)> done = [](bool) {});

  signals:
    void tabsChanged();
    void selectedChanged();
    void metasChanged();
    void sessionIDChanged();
    void commandErrorChanged();

  private:
    void project(const std::map<std::string, SessionSnapshot>& sessions);
    void setMetas(std::map<std::string, PaneMeta> metas);
    void setCommandError(std::optional<std::string> text);
    void setSessionID(std::string id);
    void refreshStep();
    // A copy of the pane's entry is changed and the whole table written
    // back; a pane without an entry writes the table back unchanged.
    template <typename Change>
    void changePane(const std::string& block, Change change);
    void statusChanged(const EventEnvelope& event, const JSONValue::Object& payload);
    void statusRemoved(const EventEnvelope& event, const JSONValue::Object& payload);
    void processChanged(const EventEnvelope& event, const JSONValue::Object& payload);
    void clipboardWritten(const EventEnvelope& event, const JSONValue::Object& payload);

    DaemonLink& daemon_;
    TerminalStore& terminals_;
    WorkspaceServices& services_;
    std::string home_;

    std::vector<Tab> tabs_;
    int selected_ = 0;
    std::map<std::string, PaneMeta> metas_;
    std::string sessionID_ = "default";
    std::optional<std::string> commandError_;
    AppearanceMode appearance_ = AppearanceMode::system;
    TabStripLayout tabStripLayout_ = TabStripLayout::horizontal;
    bool backgroundImageEnabled_ = true;

    std::optional<EventSnapshot> snapshot_;
    bool refreshing_ = false;
    bool creatingInitialTab_ = false;
    std::uint64_t requiredRevision_ = 0;
    std::uint64_t latestEventSequence_ = 0;
    QTimer configTimer_;
};

}  // namespace app
