// The desktop's side of the store's services that exist so far: the user
// defaults in the desktop's settings file, the clipboard, whether the app
// is active, the file chooser for the background picture, the configuration
// folder, the desktop's text editor and the desktop's notifications.
#pragma once

#include <functional>

#include "app/core/workspace/workspace_services.h"
#include "app/qt/agents/attention_notifications.h"
#include "app/qt/agents/launcher_badge.h"
#include "app/qt/preview/file_preview_loader.h"
#include "app/qt/config/user_defaults.h"
#include "app/qt/server/user_presence.h"

namespace app {

class AppServices : public WorkspaceServices {
  public:
    AppServices();
    bool applicationActive() override;
    void writeClipboard(const std::string& text) override;
    // A modal file dialog for one image file, confirmed with "Set
    // Background"; `imageChooser` answers instead when set.
    std::optional<std::string> chooseImageFile() override;
    std::function<std::optional<std::string>()> imageChooser;
    void syncTerminalAppearance() override {
        if (onSyncAppearance) onSyncAppearance();
    }
    void publishAppearance(const MacAppearance& appearance) override {
        if (onPublishAppearance) onPublishAppearance(appearance);
    }
    std::optional<std::filesystem::path> configFolder() override;
    GhosttyConfigLoader ghosttyLoader() override { return GhosttyConfigLoader::forCurrentUser(); }
    Result<void> openFile(const std::string& path) override;
    bool hasFontFamily(const std::string& family) override;
    std::string terminalFallbackFont() override;
    // Agent notifications on the session bus.
    void startAttention(std::function<void(const std::string& pane)> onOpen,
                        std::function<void(const PermissionAnswer&)> onAnswer) override {
        notifications_.start(std::move(onOpen), std::move(onAnswer));
    }
    bool notificationsAvailable() override { return notifications_.available(); }
    void showNotification(const Notification& notification) override { notifications_.show(notification); }
    DesktopNotifications& notifications() { return notifications_; }
    void setBadge(int blocked) override { badge_.setCount(blocked); }
    std::optional<FilePreview> loadPreview(const std::string& link, const std::optional<std::string>& cwd) override;
    bool loadPreviewInBackground(const std::string& link, const std::optional<std::string>& cwd,
                                 std::function<void(FilePreview)> done) override;

    // The paired phones and the tailnet listener, joined by the app.
    bool userAtMac() override { return presence_.atComputer(); }
    void sendPhonePush(const PhoneNotification& push) override {
        if (onPhonePush) onPhonePush(push);
    }
    void publishActivity(const AgentsState& state) override {
        if (onActivity) onActivity(state);
    }
    JSONValue::Object listenRequest() override;
    std::function<void(const PhoneNotification&)> onPhonePush;
    std::function<void(const AgentsState&)> onActivity;

    // Gives the terminals the light or dark colours the window shows.
    std::function<void()> onSyncAppearance;
    // Sends the terminal colours to the daemon.
    std::function<void(const MacAppearance&)> onPublishAppearance;

  private:
    QtUserDefaults defaults_;
    DesktopNotifications notifications_;
    LauncherBadge badge_;
    PreviewLoadThread previewLoads_;
    UserPresence presence_;
};

}  // namespace app
