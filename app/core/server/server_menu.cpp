/*
 * Works out the tray item's label and menu entries from plain flags and the version, with no state
 * kept. In both functions down wins over stale, so a stopped server is not also shown as one that
 * needs a restart.
 */
#include "app/core/server/server_menu.h"

namespace app {

ServerMenuLabel serverMenuLabel(bool down, bool stale, bool hasArtwork) {
    if (down) return {ServerMenuIcon::notRunning, "Orvane Server is not running"};
    if (stale) return {ServerMenuIcon::needsRestart, "Restart Orvane Server to finish the update"};
    return {hasArtwork ? ServerMenuIcon::artwork : ServerMenuIcon::server,
            "Orvane Server is running"};
}

std::vector<ServerMenuEntry> serverMenuEntries(bool down, bool stale, bool listen,
                                               std::string_view version,
                                               const std::optional<std::string>& build) {
    using K = ServerMenuEntry::Kind;
    using A = ServerMenuAction;
    std::vector<ServerMenuEntry> out;
    auto add = [&out](K kind, std::string text = {}, A action = A::none) {
        out.push_back(ServerMenuEntry{kind, std::move(text), action});
    };
    add(K::button, std::string("Orvane Server: ") + (down ? "Not running" : "Running"),
        A::openServerSettings);
    // With down set, Reconnect takes the place of the restart and Tailscale entries, even when
    // stale and listen are set too.
    if (!down && stale)
        add(K::button, "Restart Server to Finish Update\u2026", A::openServerSettings);
    if (!down && listen) add(K::text, "Open to your Tailscale devices");
    if (down) add(K::button, "Reconnect", A::reconnect);
    add(K::divider);
    add(K::text, "Orvane " + std::string(version) + " (" + build.value_or("?") + ")");
    add(K::divider);
    add(K::button, "Check for Updates\u2026", A::checkForUpdates);
    add(K::button, "Settings\u2026", A::openSettings);
    // Marks the entry added last, so it has to stay right after that add.
    out.back().settingsShortcut = true;
    add(K::divider);
    add(K::button, "Quit Orvane", A::quit);
    out.back().quitShortcut = true;
    return out;
}

}  // namespace app
