// The desktop's side of the store's services that exist so far: the user
// defaults in the desktop's settings file, the clipboard, and whether the app
// is active.
#pragma once

#include <functional>

#include "app/core/workspace_services.h"
#include "app/qt/user_defaults.h"

namespace app {

class AppServices : public WorkspaceServices {
  public:
    AppServices();
    bool applicationActive() override;
    void writeClipboard(const std::string& text) override;
    void syncTerminalAppearance() override {
        if (onSyncAppearance) onSyncAppearance();
    }

    // Gives the terminals the light or dark colours the window shows.
    std::function<void()> onSyncAppearance;

  private:
    QtUserDefaults defaults_;
};

}  // namespace app
