// What the workspace store asks of the rest of the app: services that come
// with later parts of the app (notifications, phone activity, previews, the
// configuration file, appearance publishing, agent actions, hosts) and the
// user's settings. Each has a do-nothing default, so the store runs with any
// subset; tests record the calls.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/core/json_value.h"
#include "app/core/msg.h"

namespace app {

class WorkspaceServices {
  public:
    virtual ~WorkspaceServices() = default;

    // User defaults.
    virtual std::optional<std::string> defaultString(const std::string& /*key*/) { return std::nullopt; }
    virtual std::optional<bool> defaultBool(const std::string& /*key*/) { return std::nullopt; }
    // Lets a program in any pane replace the clipboard, not only the focused one.
    virtual bool clipboardFromAnyPane() { return false; }
    // The request that switches serving over the tailnet on.
    virtual JSONValue::Object listenRequest() {
        return {{"type", "server.listen"}, {"enable", true}, {"limit", true}};
    }

    // Notifications and the count of blocked panes shown on the app icon.
    virtual void startAttention(std::function<void(const std::string& pane)> /*onOpen*/,
                                std::function<void(const std::string& pane, bool approve)> /*onAnswer*/) {}
    virtual void notify(const std::string& /*pane*/) {}
    virtual void setBadge(int /*blocked*/) {}
    virtual void publishActivity() {}

    // Configuration, appearance, agent actions, hosts.
    virtual void loadConfig() {}
    virtual void reloadConfigIfChanged() {}
    virtual void syncTerminalAppearance() {}
    virtual void publishAppearance() {}
    virtual void registerActions() {}
    virtual void answerAction(const Msg& /*call*/) {}
    virtual void refreshHosts() {}

    // Pane operations.
    virtual void focus(const std::string& /*pane*/) {}
    virtual bool openPreview(const std::string& /*path*/, const std::string& /*pane*/) { return false; }
    virtual void writeClipboard(const std::string& /*text*/) {}
};

}  // namespace app
