/*
 * Checks how terminal settings from two sources, an imported set and the configuration file,
 * become the colours, font and cursor of a view. effectiveSettings merges the two field by field;
 * viewColours and resolvedColors then fill what is still unset from built-in values for the light
 * or dark appearance. The last test runs the same path through TerminalStore with a recording
 * pane, where each step builds on the state left by the one before, and follows imported settings
 * out to saved JSON and back in.
 */
#include "app/core/config/terminal_colours.h"

#include <gtest/gtest.h>

#include "app/core/panes/terminal_store.h"
#include "app/core/tests/store_fakes.h"

namespace app {
namespace {

using testing::FakeDaemonLink;
using testing::RecordingPane;

TEST(TerminalColours, DefaultsOfEachAppearance) {
    const GhosttyTerminalSettings none = effectiveSettings(std::nullopt, std::nullopt);
    const ViewColours light = viewColours(none, false);
    EXPECT_EQ(light.foreground, Rgba::of(0x2A2D35));
    EXPECT_EQ(light.caret, Rgba::of(0x2A2D35));
    EXPECT_EQ(light.selectionBackground, (Rgba{0.45, 0.6, 0.9, 0.3}));
    EXPECT_EQ(light.selectionForeground, (Rgba{0, 0, 0, 1}));
    // Zero alpha: without a background in the settings the view paints none of its own.
    EXPECT_EQ(light.background.alpha, 0);
    EXPECT_EQ(light.palette, builtinPalette(false));
    EXPECT_EQ(viewFont(none), (ViewFont{std::nullopt, 13}));
    EXPECT_EQ(none.tervixCursor(), (CursorStyle{CursorShape::block, true}));

    const MacAppearance::Colors dark = resolvedColors(none, true, std::nullopt);
    EXPECT_EQ(dark.background, 0x141C24u);
    EXPECT_EQ(dark.foreground, 0xD7DCE2u);
    EXPECT_EQ(dark.accent, 0x7394EBu);
    EXPECT_EQ(dark.cursor, 0xD7DCE2u);
    EXPECT_FALSE(dark.selection);
    EXPECT_EQ(dark.palette, std::vector<Colour>(builtinPalette(true).begin(), builtinPalette(true).end()));
    EXPECT_EQ(resolvedColors(none, false, std::nullopt).background, 0xE6EBF0u);
}

TEST(TerminalColours, ConfigurationFileWinsFieldByField) {
    GhosttyTerminalSettings imported;
    imported.fontFamily = "Iosevka";
    imported.cursorStyle = "bar";
    imported.light.palette = {{4, 0x111111}, {5, 0x222222}, {16, 0x999999}};
    imported.light.selectionBackground = 0x112233;
    GhosttyTerminalSettings configured;
    configured.cursorBlink = false;
    configured.light.palette = {{4, 0x333333}};
    configured.light.foreground = 0x010203;

    const GhosttyTerminalSettings s = effectiveSettings(imported, configured);
    const ViewColours c = viewColours(s, false);
    // The file's entry 4 replaces the imported one and the imported 5 stays, so the palettes merge
    // entry by entry and not as a whole.
    EXPECT_EQ(c.palette[4], 0x333333u);
    EXPECT_EQ(c.palette[5], 0x222222u);
    EXPECT_EQ(c.palette[6], builtinPalette(false)[6]);  // index 16 ignored
    EXPECT_EQ(c.foreground, Rgba::of(0x010203));
    EXPECT_EQ(c.caret, Rgba::of(0x010203));
    EXPECT_EQ(c.selectionBackground, (Rgba{0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0, 0.35}));
    // The shape comes from the import and the blinking from the file.
    EXPECT_EQ(s.tervixCursor(), (CursorStyle{CursorShape::bar, false}));
    EXPECT_EQ(viewFont(s).family, "Iosevka");

    const MacAppearance::Colors r = resolvedColors(s, false, std::nullopt);
    EXPECT_EQ(r.selection, 0x112233u);
    EXPECT_EQ(r.accent, 0x333333u);  // no cursor colour: the set's own entry 4
    EXPECT_EQ(resolvedColors(s, false, 0xABCDEF).accent, 0xABCDEFu);
}

TEST(TerminalColours, SettingsRoundTripThroughJson) {
    GhosttyTerminalSettings s;
    s.fontSize = 14.5;
    s.cursorStyle = "underline";
    s.dark.palette = {{0, 0x000001}, {15, 0xFFFFFF}};
    s.dark.cursor = 0x123456;
    auto back = GhosttyTerminalSettings::decode(json::write(s.toJson()));
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, s);
    // Two palette entries and the cursor make three; unset colours are not counted.
    EXPECT_EQ(s.dark.count(), 3);
    // Light and dark both have to be present, and palette keys have to be numbers.
    for (const char* bad : {"{}", R"({"light":{"palette":{}}})", R"({"light":{"palette":{"x":1}},"dark":{"palette":{}}})"})
        EXPECT_FALSE(GhosttyTerminalSettings::decode(bad).ok()) << bad;
}

TEST(TerminalColours, StoreRestylesViewsAndKeepsFontsOnColourOnlyReloads) {
    FakeDaemonLink daemon;
    std::optional<std::string> saved = "unset";
    auto pane = std::make_shared<RecordingPane>();
    // Saved text that does not decode leaves the store without imported settings instead of
    // failing. Views of this store share one pane, so its counters see each restyle.
    TerminalStore store(daemon, [&](const std::string&) { return pane; }, std::string("not json"));
    EXPECT_FALSE(store.ghosttySettings());
    store.saveImportedSettings = [&](const std::optional<std::string>& json) { saved = json; };
    store.view("t");
    EXPECT_EQ(pane->fontSets, 1);

    GhosttyTerminalSettings config;
    config.light.foreground = 0x445566;
    store.applyOrvaneConfig(config);
    // Colours changed but no font, so the pane's font is not set again; the count goes to 2 once
    // the size changes to 15.
    EXPECT_EQ(pane->fontSets, 1);
    EXPECT_EQ(pane->colours->foreground, Rgba::of(0x445566));
    config.fontSize = 15;
    store.applyOrvaneConfig(config);
    EXPECT_EQ(pane->fontSets, 2);
    EXPECT_EQ(pane->font->size, 15);

    GhosttyTerminalSettings imported;
    imported.dark.foreground = 0x778899;
    store.applyGhostty(imported);
    ASSERT_TRUE(saved);
    EXPECT_EQ(GhosttyTerminalSettings::decode(*saved).value(), imported);
    store.setDark(true);
    EXPECT_EQ(pane->colours->foreground, Rgba::of(0x778899));
    store.clearGhostty();
    EXPECT_FALSE(saved);
    // The file sets a light foreground alone, so with the import gone the dark one falls to the
    // built-in value.
    EXPECT_EQ(pane->colours->foreground, Rgba::of(0xD7DCE2));

    TerminalStore restored(daemon, [&](const std::string&) { return pane; }, json::write(imported.toJson()));
    EXPECT_EQ(restored.ghosttySettings(), imported);
}

}  // namespace
}  // namespace app
