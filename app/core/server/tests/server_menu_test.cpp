// The tray item's icon, tooltip and menu follow the daemon client's flags
// and the tailnet setting.
#include "app/core/server/server_menu.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// Flattens a menu to strings so that one expectation covers its order and texts. A divider becomes
// "--" whatever its text; actions and shortcuts are not compared here.
std::vector<std::string> texts(const std::vector<ServerMenuEntry>& entries) {
    std::vector<std::string> out;
    for (const ServerMenuEntry& e : entries)
        out.push_back(e.kind == ServerMenuEntry::Kind::divider ? "--" : e.text);
    return out;
}

TEST(ServerMenu, LabelFollowsDownThenStale) {
    // The first row sets both flags and expects the not-running icon, so down has to be tested
    // before stale. Artwork decides the icon only in the last two rows, where both flags are
    // false.
    struct Case {
        bool down, stale, artwork;
        ServerMenuIcon icon;
        const char* tooltip;
    } cases[] = {
        {true, true, true, ServerMenuIcon::notRunning, "Orvane Server is not running"},
        {false, true, true, ServerMenuIcon::needsRestart,
         "Restart Orvane Server to finish the update"},
        {false, false, true, ServerMenuIcon::artwork, "Orvane Server is running"},
        {false, false, false, ServerMenuIcon::server, "Orvane Server is running"},
    };
    for (const Case& c : cases) {
        ServerMenuLabel label = serverMenuLabel(c.down, c.stale, c.artwork);
        EXPECT_EQ(label.icon, c.icon) << c.tooltip;
        EXPECT_EQ(label.tooltip, c.tooltip);
    }
}

TEST(ServerMenu, EntriesShownOnlyWhenTheirConditionHolds) {
    // The seven entries that close each menu compared below; their version line fits only the
    // "1.2" and "34" passed in these calls.
    const std::vector<std::string> tail{
        "--", "Orvane 1.2 (34)", "--", "Check for Updates\u2026", "Settings\u2026",
        "--", "Quit Orvane"};
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // Up, current, not listening: exactly the status line and the fixed tail.
    EXPECT_EQ(texts(serverMenuEntries(false, false, false, "1.2", "34")),
              with({"Orvane Server: Running"}));
    // Down and stale, listening: neither the restart entry nor the tailnet line.
    EXPECT_EQ(texts(serverMenuEntries(true, true, true, "1.2", "34")),
              with({"Orvane Server: Not running", "Reconnect"}));
    // The same stale flag that added nothing while the server was down now brings the restart
    // entry, and the tailnet line follows it.
    EXPECT_EQ(texts(serverMenuEntries(false, true, true, "1.2", "34")),
              with({"Orvane Server: Running", "Restart Server to Finish Update\u2026",
                    "Open to your Tailscale devices"}));
}

TEST(ServerMenu, ActionsAndMissingBuild) {
    // Status and Reconnect come before the fixed tail, so the divider is at 2, the version at 3,
    // Settings at 6 and Quit last. An entry added earlier in the menu shifts these indexes.
    auto entries = serverMenuEntries(true, false, false, "0.1.0", std::nullopt);
    EXPECT_EQ(entries[0].action, ServerMenuAction::openServerSettings);
    EXPECT_EQ(entries[1].action, ServerMenuAction::reconnect);
    EXPECT_EQ(entries[3].text, "Orvane 0.1.0 (?)");
    EXPECT_EQ(entries[3].kind, ServerMenuEntry::Kind::text);
    EXPECT_TRUE(entries[6].settingsShortcut);
    EXPECT_TRUE(entries.back().quitShortcut);
    EXPECT_EQ(entries.back().action, ServerMenuAction::quit);
    auto stale = serverMenuEntries(false, true, false, "0.1.0", "7");
    // Index 1 is now the restart entry, which leads to the settings page and does not restart the
    // server by itself.
    EXPECT_EQ(stale[1].action, ServerMenuAction::openServerSettings);
}

}  // namespace
}  // namespace app
