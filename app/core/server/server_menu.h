// What the tray item shows about the local server: its icon and tooltip
// from the daemon client's `down` and `stale`, and the entries of its menu.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The icon: the app's own tray artwork while the server runs and is
// current, else a symbol that replaces it.
enum class ServerMenuIcon { artwork, notRunning, needsRestart, server };

struct ServerMenuLabel {
    ServerMenuIcon icon;
    std::string tooltip;
};

// `hasArtwork`: the "orvane-menubar" image was found.
ServerMenuLabel serverMenuLabel(bool down, bool stale, bool hasArtwork);

enum class ServerMenuAction {
    none,
    openServerSettings,
    reconnect,
    checkForUpdates,
    openSettings,
    quit
};

struct ServerMenuEntry {
    enum class Kind { button, text, divider };
    Kind kind = Kind::divider;
    std::string text;
    ServerMenuAction action = ServerMenuAction::none;
    // Whether the entry carries the app's Settings or Quit shortcut.
    bool settingsShortcut = false;
    bool quitShortcut = false;

    friend bool operator==(const ServerMenuEntry&, const ServerMenuEntry&) = default;
};

// The entries top to bottom; those whose condition does not hold are
// absent. `build` none shows "?".
std::vector<ServerMenuEntry> serverMenuEntries(bool down, bool stale, bool listen,
                                               std::string_view version,
                                               const std::optional<std::string>& build);

}  // namespace app
