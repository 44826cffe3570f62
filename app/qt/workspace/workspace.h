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
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QSize>

#include "app/core/agents/agent_family.h"
#include "app/core/agents/client_action.h"
#include "app/core/client/daemon_client_core.h"
#include "app/core/client/daemon_link.h"
#include "app/core/client/event_envelope.h"
#include "app/core/client/event_snapshot.h"
#include "app/core/preview/file_preview.h"
#include "app/core/workspace/layout.h"
#include "app/core/workspace/notice_board.h"
#include "app/core/config/file_stamp.h"
#include "app/core/config/orvane_config.h"
#include "app/core/config/orvane_style.h"
#include "app/core/panes/pane_meta.h"
#include "app/core/workspace/tab.h"
#include "app/core/workspace/tab_task_state.h"
#include "app/core/panes/terminal_store.h"
#include "app/core/workspace/workspace_services.h"
#include "app/qt/config/background_images.h"
#include "app/qt/config/config_file_watch.h"

namespace app {

// This computer as the window names it: its host name, else "This Computer".
std::string localHostLabel();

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
              BackgroundImages* background = nullptr, QObject* parent = nullptr);

    // State.
    const std::vector<Tab>& tabs() const { return tabs_; }
    int selected() const { return selected_; }
    const std::map<std::string, PaneMeta>& metas() const { return metas_; }
    const std::string& sessionID() const { return sessionID_; }
    const std::optional<std::string>& commandError() const { return commandError_; }
    AppearanceMode appearance() const { return appearance_; }
    TabStripLayout tabStripLayout() const { return tabStripLayout_; }
    bool backgroundImageEnabled() const { return backgroundImageEnabled_; }
    bool sidebarHidden() const { return sidebarHidden_; }
    const OrvaneStyle& style() const { return style_; }
    void setSidebarHidden(bool hidden);
    // The band at the window's top that the title-bar buttons take, kept
    // free by the top bar, the sidebar's header and the drag strip, which
    // are as high as it. The window manager draws the title bar here: no
    // width is kept for its buttons.
    QSize windowControls() const { return windowControls_; }
    void setWindowControls(QSize size);
    // Window settings: stored as user defaults; the light or dark choice
    // also restyles the terminals.
    void setAppearance(AppearanceMode mode);
    // Flips between explicit light and dark, never back to system.
    void toggleAppearance();
    void setTabStripLayout(TabStripLayout layout);
    void toggleTabStripLayout();
    // Decides dark or light terminals for the window's colour scheme, then
    // refreshes the window's theme colours.
    void syncTerminalAppearance();

    // The configuration file: the last good parse (the defaults without a
    // file), its theme, the background colour of the terminal colours in
    // force. Writing sets one key in the file and reloads it (false when the
    // file could not be written, the reason in `commandError`); opening
    // creates it from the template first.
    const OrvaneConfig& config() const { return config_; }
    const std::optional<std::string>& themeName() const { return themeName_; }
    const std::optional<Colour>& workspaceBackground() const { return workspaceBackground_; }
    bool writeConfig(const std::string& key, const std::string& value);
    // False, the reason in `commandError`, when the file could not be made
    // or no editor opened it.
    bool openConfig();
    // A theme value tried out before it is written; none ends the preview.
    void previewTheme(std::optional<std::string> theme);
    std::vector<ThemeListing> themes();
    // What an empty theme list says: where themes are looked for.
    std::string noThemesText();
    // Reads Ghostty's configuration off the main thread and keeps its
    // terminal settings; `done` runs once the result is applied.
    void importGhosttySettings(std::function<void()> done = [] {});
    void clearGhosttySettings();
    const std::optional<EventSnapshot>& snapshot() const { return snapshot_; }
    std::uint64_t latestEventSequence() const { return latestEventSequence_; }
    std::uint64_t requiredRevision() const { return requiredRevision_; }
    bool refreshing() const { return refreshing_; }
    bool creatingInitialTab() const { return creatingInitialTab_; }
    const std::map<std::string, std::string>& peeks() const { return peeks_; }
    bool peekFocused() const { return peekFocused_; }
    void setPeekFocused(bool focused);
    const std::optional<std::string>& notice() const { return notices_.notice(); }
    // Whether the notice shown stays until the person dismisses it.
    bool noticeDismissable() const { return notices_.dismissable(); }
    void dismissNotice();
    const QImage& backgroundImage() const { return backgroundImage_; }
    BackgroundFilter backgroundFilter() const { return backgroundFilter_; }

    // Flags that open the pickers, the palette, the delete confirmation and
    // the editor sheets.
    bool sessionPickerOpen() const { return sessionPickerOpen_; }
    void setSessionPickerOpen(bool open);
    bool paletteOpen() const { return paletteOpen_; }
    void setPaletteOpen(bool open);
    bool confirmCloseSession() const { return confirmCloseSession_; }
    void setConfirmCloseSession(bool shown);
    const std::optional<EditorKind>& editor() const { return editor_; }
    void setEditor(std::optional<EditorKind> kind);

    // Derived values.
    std::vector<const SessionSnapshot*> sessions() const;
    const SessionSnapshot* currentSession() const;
    std::string name() const;
    Tab tab() const;
    PaneMeta meta(const std::string& block) const;
    // The same without a copy, for the agent views that ask for every pane
    // on each drawing; valid until the metadata next changes.
    const PaneMeta& metaRef(const std::string& block) const;
    PaneMetaLookup metaLookup() const;
    // The tabs of any workspace of the snapshot, one per window in order.
    static std::vector<Tab> tabs(const SessionSnapshot& session);
    // Whether any record of the tab's panes is working, and whether any is done.
    TabTaskState taskState(const Tab& tab) const;
    // The state of every status record of the current workspace's tabs.
    std::vector<std::string> sessionAgentStates() const;
    // The name of the pane's foreground process, as the daemon last reported it.
    std::optional<std::string> foregroundProcess(const std::string& block) const;
    // Workspaces in display and stepping order.
    std::vector<const SessionSnapshot*> orderedSessions() const;
    // The place of the current workspace: the remote host's name, else this
    // computer's (localHostLabel).
    std::string hostLabel() const;
    // The pane shown as side peek: stored for the current workspace, in one
    // of its tabs but not in the selected one.
    std::optional<std::string> peek() const;
    std::optional<FilePreview> preview() const;
    // Whether the preview of this id is still some workspace's open preview
    // (the panel keeps the page of a workspace not shown while it is).
    bool previewOpen(const std::string& id) const;
    std::vector<std::string> panesNeedingYou() const;

    // Pane and tab operations. Each sends one request and returns; the new
    // state arrives through events and refreshes. A failure is shown in
    // `commandError`.
    void focus(const std::string& block);
    void selectTab(int index);
    void zoom(const std::string& block, const std::string& session, bool enabled);
    void toggleZoom();
    void split(Axis axis);
    void floatPane(const std::string& block, std::optional<std::vector<double>> frame = std::nullopt,
                   std::optional<std::string> session = std::nullopt);
    void dock(const std::string& block, const std::string& target, Axis axis);
    void toggleFloating();
    void hide(const std::string& block);
    void showHidden();
    void close(const std::string& block);
    void closeFocused();
    void swap(const std::string& block, const std::string& with);
    void swapStep(int step);
    void focusStep(int step);
    void resize(const std::vector<int>& path, double ratio);
    void renameTab(const std::string& label);
    // Closes the tab's panes one after another (floating ones first) and
    // stops at the first failure; none: the selected tab.
    void closeTab(std::optional<Tab> tab = std::nullopt);
    void newTab();
    bool openPreview(const std::string& link, const std::string& block);
    // Text a previewed page sent, pasted into the pane's terminal as the
    // person's paste; dropped when the pane has no terminal view.
    void pasteIntoPane(const std::string& pane, const std::string& text);
    void openPeek(const std::string& block);
    void closePeek();
    void closePreview();

    // Workspaces. Which one is current is the app's own choice.
    void selectSession(const std::string& id);
    void workspaceStep(int step);
    void createSession(const std::string& label, const std::optional<RemoteHost>& remote = std::nullopt);
    void closeSession(std::optional<std::string> id = std::nullopt);
    void renameSession(const std::string& label);
    // Shows the pane wherever it is: its workspace, its tab, or back from hidden.
    void jump(const std::string& block);

    // Types a cd into the focused shell pane, or opens a new tab there.
    void openDirectory(const std::string& path);

    // Attention.
    void jumpToAttention();
    // Types the answer only while the pane still waits on the prompt the
    // notification showed; otherwise shows the pane.
    void answerPermission(const PermissionAnswer& answer);

    // Agent actions (workspace_actions.cpp): registers the catalog with the
    // daemon (an empty one while the person does not allow agent control),
    // and answers one "ui.action" call the daemon relays.
    static constexpr const char* kAgentControlOff =
        "Agent control is off. Turn on Settings \u2192 Integrations \u2192 Allow agents to control Orvane.";
    void registerActions();
    void answer(const Msg& call);

    // Background picture and notices.
    void chooseBackgroundImage();
    void toggleBackgroundImage();
    void setBackgroundFilter(BackgroundFilter filter);
    void renderBackground();
    void showNotice(std::string text);

    // Remote hosts (workspace_hosts.cpp): the daemon's saved hosts, the hosts
    // it found on the tailnet and among local VMs (saved host names left
    // out), and the user's operations on them. A failure is shown in
    // `commandError`, but for `updateRemoteHost`, whose caller shows it.
    const std::vector<RemoteHost>& hosts() const { return hosts_; }
    const std::vector<RemoteHost>& tailnetHosts() const { return tailnetHosts_; }
    const std::vector<RemoteHost>& vmHosts() const { return vmHosts_; }
    const std::optional<RemoteHost>& editingHost() const { return editingHost_; }
    void refreshHosts();
    void refreshFoundHosts();
    // Selects the first workspace (by label) bound to the host, or creates one.
    void openHost(const RemoteHost& host);
    void beginEditingHost(const RemoteHost& host);
    // Saves a new host and opens a workspace on it, which becomes current.
    void addRemoteHost(const std::string& label, const std::string& hostname,
                       const std::optional<std::string>& user, std::int64_t port);
    void updateRemoteHost(const RemoteHost& host, std::function<void(Result<void>)> done);
    void removeRemoteHost(const RemoteHost& host);
    void setDirectConnection(const RemoteHost& host, bool enabled);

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
    void hostsChanged();
    void selectedChanged();
    void metasChanged();
    void sessionIDChanged();
    void commandErrorChanged();
    void peeksChanged();
    void peekFocusedChanged();
    void previewsChanged();
    void flagsChanged();
    void noticeChanged();
    void backgroundImageChanged();
    void backgroundImageEnabledChanged();
    void windowSettingsChanged();
    void configChanged();

  private:
    std::optional<OrvaneConfigLoader> configLoader();
    void loadOrvaneConfig();
    void reloadConfigIfChanged();
    // The theme's notice (a theme not found), for the caller to show.
    std::optional<std::string> applyTerminalConfig();
    void refreshTheme();
    // The colours the window takes from the terminal settings, with `orvane`
    // as the configuration's; set as the theme's, telling whether they changed.
    std::optional<GhosttyColors> importedTheme(const std::optional<GhosttyTerminalSettings>& orvane) const;
    static bool setImportedTheme(std::optional<GhosttyColors> imported);
    void publishAppearance();
    void ghosttyImported(const Result<GhosttyImport>& result);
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
    void perform(JSONValue::Object body);
    void closeNext(std::shared_ptr<std::vector<std::string>> panes, std::size_t next, std::string session);
    std::optional<std::string> sessionHolding(const std::string& block) const;
    void notify(const std::string& block);
    Result<std::string> run(const ClientAction& action);
    Result<std::string> owner(const std::string& pane) const;
    void publishActivity();
    void armNoticeTimer();
    void loadBackgroundFiles();
    // `removed`: the file named a picture before and names none now.
    void decodeConfiguredBackground(const std::optional<std::string>& path, bool removed = false);
    // What is wrong with the configuration file as it stands (it cannot be
    // read, lines of it set nothing, or the picture it names is refused),
    // one to a line: what a cleared command error falls back to, so a reply
    // or a new snapshot does not hide it. It stays until a save without it.
    std::optional<std::string> standingConfigError() const;
    // Shows the standing error in place of the one shown for it before.
    void showStandingConfigError(const std::optional<std::string>& before);
    void setBackgroundRefused(std::optional<std::string> why);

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
    bool sidebarHidden_ = false;
    QSize windowControls_{0, 40};
    OrvaneStyle style_;
    OrvaneConfig config_;
    std::optional<std::string> themeName_;
    std::optional<std::string> previewedTheme_;
    std::optional<Colour> workspaceBackground_;
    // The file's stamp read at the start of the last load.
    std::optional<FileStamp> configStamp_;
    // The background image path the file named at the last load.
    std::optional<std::string> backgroundPath_;
    // Why the file could not be read at the last load.
    std::optional<std::string> configUnreadable_;
    // The lines of the file that set nothing at the last load, and a theme
    // it names that was not found, one to a line.
    std::optional<std::string> configProblems_;
    // Whether the file set background-image-enabled at the last load.
    bool backgroundEnabledFromFile_ = false;
    // Why the picture at backgroundPath_ is not shown.
    std::optional<std::string> backgroundRefused_;

    std::optional<EventSnapshot> snapshot_;
    bool refreshing_ = false;
    bool creatingInitialTab_ = false;
    std::uint64_t requiredRevision_ = 0;
    std::uint64_t latestEventSequence_ = 0;
    ConfigFileWatch configWatch_;

    std::map<std::string, FilePreview> previews_;
    std::map<std::string, std::string> peeks_;
    bool peekFocused_ = false;
    bool sessionPickerOpen_ = false;
    bool paletteOpen_ = false;
    bool confirmCloseSession_ = false;
    std::optional<EditorKind> editor_;

    NoticeBoard notices_;
    QTimer noticeTimer_;

    std::vector<RemoteHost> hosts_;
    std::vector<RemoteHost> tailnetHosts_;
    std::vector<RemoteHost> vmHosts_;
    std::optional<RemoteHost> editingHost_;

    BackgroundImages* background_;
    QImage backgroundImage_;
    QImage backgroundPlain_;
    QImage backgroundSource_;
    BackgroundFilter backgroundFilter_ = BackgroundFilter::none;
    // Only the newest render may publish its picture.
    std::uint64_t backgroundRender_ = 0;
    // Only the picture of the path the file names now is taken.
    std::uint64_t backgroundDecode_ = 0;
};

}  // namespace app
