// The configuration file's theme and terminal settings as handed to the
// terminals: the file over the theme, previews, missing and broken themes.
#include <gtest/gtest.h>

#include "app/core/config/terminal_config.h"
#include "app/core/tests/config_files.h"

namespace app {
namespace {

using config_test::TempFolder;

TEST(TerminalConfig, TheFileWinsOverItsThemeAndMissingThemesAreNamed) {
    TempFolder t;
    GhosttyConfigLoader loader;
    loader.xdg = t.path();
    loader.orvaneThemes = t.path() / "themes";
    t.write("themes/Day", "foreground = #111111\nbackground = #eeeeee\n");
    t.write("themes/Night", "foreground = #dddddd\nbackground = #111111\n");

    auto resolved = resolveTerminalConfig(OrvaneConfigLoader::parse("theme = light:Day,dark:Night\nforeground = #ff0000\n"),
                                          std::nullopt, loader);
    ASSERT_TRUE(resolved.settings);
    // A foreground without a prefix covers both appearances and so beats the theme's, while the
    // background, which the file leaves out, comes from the theme of that appearance.
    EXPECT_EQ(resolved.settings->light.foreground, 0xFF0000u);
    EXPECT_EQ(resolved.settings->light.background, 0xEEEEEEu);
    EXPECT_EQ(resolved.settings->dark.background, 0x111111u);
    EXPECT_FALSE(resolved.error);
    EXPECT_FALSE(resolved.notice);

    // A preview wins over the file's theme; the file's colours still win.
    resolved = resolveTerminalConfig(OrvaneConfigLoader::parse("theme = Day\nforeground = #ff0000\n"), "Night", loader);
    // Night is a single name, so it serves both appearances and its dark background shows up in
    // the light set too.
    EXPECT_EQ(resolved.settings->light.background, 0x111111u);
    EXPECT_EQ(resolved.settings->light.foreground, 0xFF0000u);

    resolved = resolveTerminalConfig(OrvaneConfigLoader::parse("theme = light:Day,dark:Nope\n"), std::nullopt, loader);
    // A theme that is not found is a notice, not an error, and the half that was found still
    // applies.
    EXPECT_EQ(resolved.notice, "Theme not found: Nope");
    EXPECT_EQ(resolved.settings->light.background, 0xEEEEEEu);

    resolved = resolveTerminalConfig(OrvaneConfigLoader::parse("theme = light:B,dark:A\n"), std::nullopt, loader);
    // The missing names are sorted, not in the order written. With no theme and no other setting
    // there is nothing to apply, so settings stays empty.
    EXPECT_EQ(resolved.notice, "Theme not found: A, B");
    EXPECT_FALSE(resolved.settings);

    // 0xc3 opens a two-byte UTF-8 sequence that is not completed, so the file is refused as a
    // whole: its good background line is lost as well, but the font size of the config still
    // applies.
    t.write("themes/Broken", std::string("background = #000000\n") + "\xc3");
    resolved = resolveTerminalConfig(OrvaneConfigLoader::parse("theme = Broken\nfont-size = 20\n"), std::nullopt, loader);
    EXPECT_EQ(resolved.error, "Could not read Ghostty config: " + (t.path() / "themes/Broken").string());
    ASSERT_TRUE(resolved.settings);
    EXPECT_EQ(resolved.settings->fontSize, 20);
    EXPECT_EQ(resolved.settings->light, GhosttyColors());
}

TEST(TerminalConfig, AFileThatSetsOnlyTheCursorIsApplied) {
    GhosttyConfigLoader loader;
    auto resolved = resolveTerminalConfig(OrvaneConfigLoader::parse("cursor-style = bar\n"), std::nullopt, loader);
    ASSERT_TRUE(resolved.settings);
    EXPECT_EQ(resolved.settings->tervixCursor(), (CursorStyle{CursorShape::bar, true}));
    resolved = resolveTerminalConfig(OrvaneConfigLoader::parse("cursor-style-blink = false\n"), std::nullopt, loader);
    ASSERT_TRUE(resolved.settings);
    EXPECT_EQ(resolved.settings->tervixCursor(), (CursorStyle{CursorShape::block, false}));
    // A config with nothing set gives no settings at all, so in the two checks above one cursor
    // key was enough to produce them.
    EXPECT_FALSE(resolveTerminalConfig(OrvaneConfig(), std::nullopt, loader).settings);
}

}  // namespace
}  // namespace app
