// What the settings window's pages read and act on: the workspace store, the
// terminal store (the colours in force), the application delegate (updates),
// the user defaults, the home folder, and the command-line tool that ships
// with the app.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/core/panes/terminal_store.h"
#include "app/core/config/user_defaults.h"

namespace app {

class AppDelegate;
class Workspace;
struct ServerPaneServices;

struct SettingsContext {
    Workspace& ws;
    TerminalStore& terminals;
    UserDefaults& defaults;
    AppDelegate* app = nullptr;
    std::string home;
    // The shipped tool; none when this build has none.
    std::optional<std::string> tool;
    // The program an autostart entry starts.
    std::string executable;
    // The Server page's daemon, lid option and browser; none: the page
    // shows its controls without acting.
    ServerPaneServices* server = nullptr;
    // Opens or raises the main window (the Remote page's Open, Edit and Add).
    std::function<void()> showMainWindow;
};

}  // namespace app
