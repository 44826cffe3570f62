// The desktop's side of the store's services that exist so far: the user
// defaults in the desktop's settings file, the clipboard, whether the app is
// active, and the file chooser for the background picture.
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
    // A modal file dialog for one image file, confirmed with "Set
    // Background"; `imageChooser` answers instead when set.
    std::optional<std::string> chooseImageFile() override;
    std::function<std::optional<std::string>()> imageChooser;
    void syncTerminalAppearance() override {
        if (onSyncAppearance) onSyncAppearance();
    }

    // Gives the terminals the light or dark colours the window shows.
    std::function<void()> onSyncAppearance;

  private:
    QtUserDefaults defaults_;
};

}  // namespace app
