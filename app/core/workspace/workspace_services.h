// What the workspace store asks of the rest of the app: services that come
// with later parts of the app (notifications, the phone relay, previews, the
// configuration file, appearance publishing, hosts, the file
// chooser) and the user's settings. Each has a do-nothing default, so the
// store runs with any subset; tests record the calls.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/core/config/appearance.h"
#include "app/core/config/ghostty_config_loader.h"

#include "app/core/agents/attention.h"
#include "app/core/preview/file_preview.h"
#include "app/core/client/json_value.h"
#include "app/core/client/msg.h"
#include "app/core/server/phone_activity.h"
#include "app/core/config/user_defaults.h"

namespace app {

// One notification pushed to the paired phones; `thread` is the workspace.
struct PhoneNotification {
    std::string pane;
    std::string thread;
    std::string title;
    std::string subtitle;
    std::string body;
    bool answerable = false;

    friend bool operator==(const PhoneNotification&, const PhoneNotification&) = default;
};

class WorkspaceServices {
  public:
    virtual ~WorkspaceServices() = default;

    // User defaults: those of `userDefaults` when set, else none (and
    // nothing is kept).
    UserDefaults* userDefaults = nullptr;
    virtual std::optional<std::string> defaultString(const std::string& key) {
        return userDefaults ? userDefaults->string(key) : std::nullopt;
    }
    virtual std::optional<bool> defaultBool(const std::string& key) {
        return userDefaults ? userDefaults->boolean(key) : std::nullopt;
    }
    virtual void setDefaultBool(const std::string& key, bool value) {
        if (userDefaults) userDefaults->setBoolean(key, value);
    }
    virtual void setDefaultString(const std::string& key, const std::string& value) {
        if (userDefaults) userDefaults->setString(key, value);
    }
    // Lets a program in any pane replace the clipboard, not only the focused
    // one; off unless the user default allows it.
    virtual bool clipboardFromAnyPane() {
        return userDefaults && userDefaults->boolean(UserDefaults::kClipboardFromAnyPane).value_or(false);
    }
    // The request that switches serving over the tailnet on.
    virtual JSONValue::Object listenRequest() {
        return {{"type", "server.listen"}, {"enable", true}, {"limit", true}};
    }

    // Notifications: the hooks run when a notification is clicked (open) or
    // answered (Approve, Deny). `showNotification` asks for permission to
    // notify the first time and shows nothing once it was refused.
    virtual void startAttention(std::function<void(const std::string& pane)> /*onOpen*/,
                                std::function<void(const PermissionAnswer&)> /*onAnswer*/) {}
    virtual bool notificationsAvailable() { return false; }
    virtual bool applicationActive() { return false; }
    virtual void showNotification(const Notification& /*notification*/) {}
    // The count of blocked panes shown on the app icon.
    virtual void setBadge(int /*blocked*/) {}

    // The paired phone: whether someone used keyboard, mouse or scroll wheel
    // in the last 120 seconds; one notification; the live agents list.
    virtual bool userAtMac() { return true; }
    virtual void sendPhonePush(const PhoneNotification& /*push*/) {}
    virtual void publishActivity(const AgentsState& /*state*/) {}

    // Configuration: the folder that holds "config.orvane", worked out anew
    // at every use (none: no file, the defaults stay in force); the reader
    // of theme files and of the Ghostty import; opening a file in the
    // desktop's text editor (why not, as a sentence).
    virtual std::optional<std::filesystem::path> configFolder() { return std::nullopt; }
    virtual GhosttyConfigLoader ghosttyLoader() { return GhosttyConfigLoader{}; }
    virtual Result<void> openFile(const std::string& /*path*/) { return {}; }
    // Fonts: whether a font of the family the file names is installed, and
    // the family the terminals draw with when it is not.
    virtual bool hasFontFamily(const std::string& /*family*/) { return true; }
    virtual std::string terminalFallbackFont() { return "monospace"; }

    // Appearance: gives the terminals the light or dark colours the window
    // shows; sends the terminal colours to the daemon ("ui.appearance").
    virtual void syncTerminalAppearance() {}
    virtual void publishAppearance(const MacAppearance& /*appearance*/) {}

    // Hosts.
    virtual void refreshHosts() {}

    // The file a link or path names, for a preview; none when nothing there
    // can be previewed.
    virtual std::optional<FilePreview> loadPreview(const std::string& /*link*/,
                                                   const std::optional<std::string>& /*cwd*/) {
        return std::nullopt;
    }
    // Loads the preview where the desktop does such work (off the main
    // thread) and hands it to `done` on the main thread. False at once when
    // the link names no file; `done` is then not called.
    virtual bool loadPreviewInBackground(const std::string& link, const std::optional<std::string>& cwd,
                                         std::function<void(FilePreview)> done) {
        auto loaded = loadPreview(link, cwd);
        if (!loaded) return false;
        done(std::move(*loaded));
        return true;
    }
    virtual void writeClipboard(const std::string& /*text*/) {}
    // Asks the person for an image file; none when they cancel.
    virtual std::optional<std::string> chooseImageFile() { return std::nullopt; }
};

}  // namespace app
