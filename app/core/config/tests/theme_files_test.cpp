// The theme list of the three folders and a theme value's colours.
#include <gtest/gtest.h>

#include "app/core/config/ghostty_config_loader.h"
#include "app/core/tests/config_files.h"

namespace app {
namespace {

using config_test::TempFolder;
using Source = ThemeListing::Source;

// All four places lie under the temporary folder, so the themes installed on the machine cannot
// change a result. The user's themes are read from ghostty/themes below xdg, the other two sets
// directly from their folders.
GhosttyConfigLoader loaderIn(const TempFolder& t) {
    GhosttyConfigLoader loader;
    loader.home = t.path();
    loader.xdg = t.path() / "xdg";
    loader.orvaneThemes = t.path() / "app-themes";
    loader.bundledThemes = t.path() / "ghostty-themes";
    return loader;
}

// Folders are listed in the order user, app, Ghostty, each sorted without regard to case and with
// numbers by value, so theme 2 stands before Theme 10. A name found earlier hides later ones:
// Alpha shows as the user's and Zulu as the app's. The dot file is left out.
TEST(ThemeFiles, ListingOrderHidingAndDuplicates) {
    TempFolder t;
    for (const char* name : {"Theme 10", "theme 2", "Theme 1", "Alpha", ".DS_Store"}) t.write(std::string("xdg/ghostty/themes/") + name, "");
    // A folder inside the theme folder is listed like a file.
    std::filesystem::create_directories(t.path() / "xdg/ghostty/themes/folder theme");
    for (const char* name : {"Alpha", "Zulu", "beta"}) t.write(std::string("app-themes/") + name, "");
    t.write("ghostty-themes/Zulu", "");
    t.write("ghostty-themes/Gamma", "");
    const std::vector<ThemeListing> expected = {
        {"Alpha", Source::user},    {"folder theme", Source::user}, {"Theme 1", Source::user},
        {"theme 2", Source::user},  {"Theme 10", Source::user},     {"beta", Source::orvane},
        {"Zulu", Source::orvane},   {"Gamma", Source::ghostty},
    };
    EXPECT_EQ(loaderIn(t).themes(), expected);

    // Without the user's folder and Ghostty, only the app's own, sorted.
    GhosttyConfigLoader appOnly = loaderIn(t);
    appOnly.xdg = t.path() / "nowhere";
    appOnly.bundledThemes.reset();
    EXPECT_EQ(appOnly.themes(), (std::vector<ThemeListing>{{"Alpha", Source::orvane},
                                                           {"beta", Source::orvane},
                                                           {"Zulu", Source::orvane}}));
}

TEST(ThemeFiles, AnEmptyListSaysWhereThemesAreLookedFor) {
    TempFolder t;
    GhosttyConfigLoader loader = loaderIn(t);
    // Paths under the loader's home are shortened with ~. The folders need not exist to be named.
    EXPECT_EQ(loader.noThemesText(),
              "No themes found. Themes are read from ~/xdg/ghostty/themes, ~/app-themes and ~/ghostty-themes.");
    // The app's own folder was not found; Ghostty's is outside the home.
    loader.orvaneThemes.reset();
    loader.bundledThemes = GhosttyConfigLoader::kGhosttyThemes;
    EXPECT_EQ(loader.noThemesText(),
              "No themes found. Themes are read from ~/xdg/ghostty/themes and /usr/share/ghostty/themes.");
    // With no folder set there is none to name, so the second sentence is dropped.
    EXPECT_EQ(GhosttyConfigLoader().noThemesText(), "No themes found.");
}

TEST(ThemeFiles, ColoursOfAThemeValue) {
    TempFolder t;
    std::string full = "foreground = #010101\nbackground = #020202\ncursor-color = #030303\n"
                       "selection-foreground = #040404\nselection-background = #050505\n";
    // Below 10 a zero is added to keep six digits: entry 5 is #000005 and entry 12 is #000012.
    for (int i = 0; i < 16; ++i) full += "palette = " + std::to_string(i) + "=#0000" + (i < 10 ? "0" : "") + std::to_string(i) + "\n";
    t.write("xdg/ghostty/themes/Alpha", full);
    t.write("app-themes/Alpha", "foreground = #999999\n");  // hidden by the user's
    t.write("app-themes/Beta", "background = #202020\n");
    const GhosttyConfigLoader loader = loaderIn(t);

    auto both = loader.themeColors("Alpha");
    ASSERT_TRUE(both.ok());
    // Five named colours and 16 palette entries make 21.
    EXPECT_EQ(both->light.count(), 21);
    EXPECT_EQ(both->light, both->dark);
    EXPECT_EQ(both->light.foreground, 0x010101u);

    // Spaces and empty parts between commas are skipped. Beta comes from the app's folder and sets
    // a background alone, hence the count of 1.
    auto split = loader.themeColors(" , light: Alpha ,dark:Beta,");
    ASSERT_TRUE(split.ok());
    EXPECT_EQ(split->light.background, 0x020202u);
    EXPECT_EQ(split->dark.background, 0x202020u);
    EXPECT_EQ(split->dark.count(), 1);

    auto lightOnly = loader.themeColors("light:Alpha");
    EXPECT_EQ(lightOnly->dark, GhosttyColors());
    EXPECT_TRUE(lightOnly->unresolved.empty());

    auto empty = loader.themeColors("");
    EXPECT_EQ(empty->light, GhosttyColors());
    EXPECT_TRUE(empty->unresolved.empty());

    auto missing = loader.themeColors("Missing");
    EXPECT_EQ(missing->light, GhosttyColors());
    // A missing theme is still a success; the name is handed back for the caller to report.
    EXPECT_EQ(missing->unresolved, std::vector<std::string>{"Missing"});

    // Names that look like paths come back unresolved as well, with the text unchanged.
    for (const char* name : {"sub/Alpha", "..", ".", "/no/such/file"})
        EXPECT_EQ(loader.themeColors(name)->unresolved, std::vector<std::string>{name}) << name;

    // A loader without folders looks nowhere, not in the current folder.
    const std::filesystem::path before = std::filesystem::current_path();
    // From here the relative path ghostty/themes/Alpha exists, so a loader that treated an unset
    // folder as the current one would find it. The current folder is process-wide and is put back
    // below.
    std::filesystem::current_path(t.path() / "xdg");
    EXPECT_TRUE(GhosttyConfigLoader().themes().empty());
    EXPECT_EQ(GhosttyConfigLoader().themeColors("Alpha")->unresolved, std::vector<std::string>{"Alpha"});
    std::filesystem::current_path(before);

    t.write("app-themes/Broken", "background = \xff\n");
    EXPECT_EQ(loader.themeColors("dark:Broken").message(),
              "Could not read Ghostty config: " + (t.path() / "app-themes/Broken").string());
}

}  // namespace
}  // namespace app
