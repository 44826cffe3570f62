// The desktop's side of the store's services that exist so far: user
// defaults kept with QSettings, the clipboard, and whether the app is active.
#pragma once

#include <QSettings>

#include <functional>

#include "app/core/workspace_services.h"

namespace app {

class AppServices : public WorkspaceServices {
  public:
    AppServices();
    std::optional<std::string> defaultString(const std::string& key) override;
    std::optional<bool> defaultBool(const std::string& key) override;
    void setDefaultBool(const std::string& key, bool value) override;
    void setDefaultString(const std::string& key, const std::string& value) override;
    bool applicationActive() override;
    void writeClipboard(const std::string& text) override;
    void syncTerminalAppearance() override {
        if (onSyncAppearance) onSyncAppearance();
    }

    // Gives the terminals the light or dark colours the window shows.
    std::function<void()> onSyncAppearance;

  private:
    QSettings settings_;
};

}  // namespace app
