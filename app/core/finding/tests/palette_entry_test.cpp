#include "app/core/finding/palette_entry.h"

#include <gtest/gtest.h>

#include "app/core/finding/session_picker_rows.h"

namespace app {
namespace {

PaletteEntry entry(std::string id, std::string title = "",
                   std::optional<std::string> detail = std::nullopt) {
    return PaletteEntry{
        id, title.empty() ? id : title, std::move(detail), std::nullopt, std::nullopt, [] {}};
}

std::vector<std::string> shownIDs(const std::vector<PaletteEntry>& entries,
                                  std::string_view query) {
    std::vector<std::string> out;
    for (std::size_t i : filterPalette(entries, query))
        out.push_back(entries[i].id);
    return out;
}

TEST(PaletteFilter, TitleDetailAndTheSshWordMatchIgnoringCase) {
    const std::vector<PaletteEntry> entries{
        entry("Change Session", "Change Session", "Main"),
        entry("session:1", "Workspace: build", "devbox.lan:2222"),
        entry(kAddRemoteHostID),
        entry("Split Pane Right"),
        entry("Über", "Übersicht"),
    };
    EXPECT_EQ(shownIDs(entries, "").size(), entries.size());
    EXPECT_EQ(shownIDs(entries, "ssh"), (std::vector<std::string>{kAddRemoteHostID}));
    // Only the word "ssh" holds these letters, the title does not.
    EXPECT_EQ(shownIDs(entries, "SH"), (std::vector<std::string>{kAddRemoteHostID}));
    EXPECT_EQ(shownIDs(entries, "DEVBOX"), (std::vector<std::string>{"session:1"}));
    EXPECT_EQ(shownIDs(entries, "split"), (std::vector<std::string>{"Split Pane Right"}));
    EXPECT_EQ(shownIDs(entries, "übers"), (std::vector<std::string>{"Über"}));
    // Used as typed: a space is part of the query.
    EXPECT_EQ(shownIDs(entries, " split"), (std::vector<std::string>{}));
    EXPECT_EQ(shownIDs(entries, "nothing at all"), (std::vector<std::string>{}));
}

TEST(PaletteFilter, HeadingsSelectionAndThemeNames) {
    const auto session = entry("session:a"), tab = entry("Rename Tab"),
               pane = entry("Split Pane Right");
    EXPECT_EQ(paletteSectionTitle(session, 1, nullptr, false), "Workspaces");
    EXPECT_EQ(paletteSectionTitle(session, 2, &session, false), std::nullopt);
    EXPECT_EQ(paletteSectionTitle(tab, 5, &session, false), "Commands");
    EXPECT_EQ(paletteSectionTitle(pane, 20, &tab, false), "Pane");

    auto mine = entry("theme:A"), app = entry("theme:B"), none = entry("theme:C");
    mine.section = "Your Themes";
    app.section = "Orvane";
    EXPECT_EQ(paletteSectionTitle(mine, 0, nullptr, true), "Your Themes");
    EXPECT_EQ(paletteSectionTitle(mine, 1, &mine, true), std::nullopt);
    EXPECT_EQ(paletteSectionTitle(app, 2, &mine, true), "Orvane");
    EXPECT_EQ(paletteSectionTitle(none, 3, &app, true), std::nullopt);

    EXPECT_EQ(movePaletteSelection(0, -1, 5), 0);
    EXPECT_EQ(movePaletteSelection(4, 1, 5), 4);
    EXPECT_EQ(movePaletteSelection(2, 1, 5), 3);
    EXPECT_EQ(movePaletteSelection(7, 1, 0), 0);

    EXPECT_EQ(paletteThemeName("theme:Nord"), "Nord");
    EXPECT_EQ(paletteThemeName("theme:light:Nord"), "light:Nord");
}

TEST(SessionPickerRows, FilterByLabelOrHostAndLeaveOutHostsWithAWorkspace) {
    std::vector<SessionSnapshot> store(3);
    store[0].sessionID = "a";
    store[0].label = "alpha";
    store[1].sessionID = "b";
    store[1].label = "beta";
    store[1].remote = RemoteHost{"h1", "dev", "devbox.lan", std::nullopt, 22};
    store[2].sessionID = "c";
    store[2].label = "gamma";
    const std::vector<const SessionSnapshot*> all{&store[0], &store[1], &store[2]};
    const std::vector<RemoteHost> saved{RemoteHost{"h1", "dev", "devbox.lan", std::nullopt, 22},
                                        RemoteHost{"h2", "Pi", "pi.local", "ops", 2222}};

    const auto everything = sessionPickerRows(all, all, saved, "");
    EXPECT_EQ(everything.sessions.size(), 3u);
    ASSERT_EQ(everything.hosts.size(), 1u);
    EXPECT_EQ(everything.hosts[0]->id, "h2");
    EXPECT_EQ(everything.count(), 6u);
    EXPECT_EQ(everything.newSessionRow(), 4u);

    const auto byHost = sessionPickerRows(all, all, saved, "DEVBOX");
    ASSERT_EQ(byHost.sessions.size(), 1u);
    EXPECT_EQ(byHost.sessions[0]->sessionID, "b");
    EXPECT_TRUE(byHost.hosts.empty());

    const auto none = sessionPickerRows(all, all, saved, "zzz");
    EXPECT_EQ(none.count(), 2u);
    EXPECT_EQ(none.newSessionRow(), 0u);

    EXPECT_EQ(hostDisplayText(saved[0]), "devbox.lan");
    EXPECT_EQ(hostDisplayText(saved[1]), "pi.local:2222");
}

}  // namespace
}  // namespace app
