// The settings window's Qt-free rules: its pages and the stored page, the
// texts its sliders and colour wells show and write, the colour scheme, the
// agents the command-line tool reports, the distribution line and the
// autostart entry.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "app/core/settings/autostart_entry.h"
#include "app/core/settings/config_control_text.h"
#include "app/core/settings/os_release.h"
#include "app/core/settings/settings_pane.h"
#include "app/core/settings/settings_scheme.h"
#include "app/core/settings/skill_agents.h"
#include "app/core/tests/config_files.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Pins the sidebar order by title, then takes the stored page from unset through bad values to a
// real one.
TEST(SettingsPane, NineRawValuesInSidebarOrderAndAnythingElseIsGeneral) {
    std::string order;
    for (const SettingsPaneInfo& p : settingsPanes())
        order += std::string(p.title) + ",";
    EXPECT_EQ(
        order,
        "General,Server,Interface,Themes,Terminal,Shortcuts,Integrations,Notifications,Remote,");
    EXPECT_EQ(settingsPane("connections"), SettingsPane::connections);
    // Looked up by enum number, so this fails if the last table row and the last enumerator drift
    // apart.
    EXPECT_EQ(settingsPaneInfo(SettingsPane::connections).symbol, "globe");
    EXPECT_EQ(settingsPane("Connections"), std::nullopt);
    MemoryUserDefaults defaults;
    EXPECT_EQ(storedSettingsPane(defaults), SettingsPane::general);
    defaults.setString(kSettingsPaneKey, "bogus");
    EXPECT_EQ(storedSettingsPane(defaults), SettingsPane::general);
    // A value of another type under the same key has to end on General too.
    defaults.setBoolean(kSettingsPaneKey, true);
    EXPECT_EQ(storedSettingsPane(defaults), SettingsPane::general);
    storeSettingsPane(defaults, SettingsPane::appearance);
    // The raw value is stored, not the title, which is "Interface" for this page. A title can
    // therefore change without losing anyone's stored page.
    EXPECT_EQ(defaults.string(kSettingsPaneKey), "appearance");
    EXPECT_EQ(storedSettingsPane(defaults), SettingsPane::appearance);
}

TEST(ConfigControlText, SliderLabelsAndWrittenValues) {
    struct Case {
        double value, step;
        const char* label;
        const char* written;
    } cases[] = {
        {0.55, 0.05, "55%", "0.55"},  {0.7, 0.05, "70%", "0.70"},  {0.1, 0.05, "10%", "0.10"},
        {0.855, 0.05, "86%", "0.85"}, {194, 2, "194", "194"},      {250.9, 1, "250", "251"},
        {12, 1, "12", "12"},          {1.0, 0.05, "100%", "1.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sliderLabel(c.value, c.step), c.label) << c.value;
        EXPECT_EQ(sliderValue(c.value, c.step), c.written) << c.value;
    }
}

TEST(ConfigControlText, ColoursAreUpperCaseHexWithClampingAndHalvesUp) {
    // A byte divided by 255 has to come back as the same byte: 30, 30 and 46 are 1E, 1E and 2E.
    EXPECT_EQ(colourValue(30 / 255.0, 30 / 255.0, 46 / 255.0, std::nullopt), "#1E1E2E");
    EXPECT_EQ(colourValue(1, 0, 0, 9), "9=#FF0000");
    // The three components cover rounding and both clamps: 0.5 becomes 128 (80 in hex), -0.2
    // becomes 0 and 1.7 becomes 255.
    EXPECT_EQ(colourValue(0.5, -0.2, 1.7, std::nullopt), "#8000FF");  // 127.5 goes up
    EXPECT_EQ(colourValue(1, 0x55 / 255.0, 0x55 / 255.0, 12), "12=#FF5555");
}

TEST(SettingsScheme, ImportedBackgroundDecidesByLuminanceElseTheAppearance) {
    // The weights add up to 1000, so this grey gives 128000, which is not below the limit. Here
    // and in the next check the appearance argument is the opposite of the expected result, so
    // they pass only if the imported colour decides.
    EXPECT_EQ(settingsSchemeDark(0x808080, true), false);  // exactly 128: light
    EXPECT_EQ(settingsSchemeDark(0x7F7F7F, false), true);  // 127: dark
    EXPECT_EQ(settingsSchemeDark(std::nullopt, true), true);
    EXPECT_EQ(settingsSchemeDark(std::nullopt, std::nullopt), std::nullopt);
}

TEST(SkillAgents, AllOrNothingDecodingAndTheIntegrationRule) {
    // The first entry carries an extra key that must be ignored. The third would fail the
    // integration rule on both skill and hooks if it were counted.
    const std::string two = R"([
        {"agent":"claude","name":"Claude Code","found":true,"skill":"current","hooks":"unsupported","extra":1},
        {"agent":"opencode","name":"OpenCode","found":true,"skill":"current","hooks":"current"},
        {"agent":"codex","name":"Codex","found":false,"skill":"missing","hooks":"stale"}])";
    std::vector<SkillAgent> agents = decodeSkillAgents(two);
    ASSERT_EQ(agents.size(), 3u);
    EXPECT_TRUE(skillIntegrated(agents));  // the codex entry is not found and does not count
    EXPECT_EQ(agents[0].program(), Program(Program::Kind::claude));
    EXPECT_EQ(agents[1].program(), Program::tool("opencode"));
    // Hooks and skill are spoiled one at a time, with the other left at "current", so each half of
    // the rule is tested by itself.
    agents[1].hooks = "stale";
    EXPECT_FALSE(skillIntegrated(agents));
    agents[1].hooks = "current";
    agents[1].skill = "outdated";
    EXPECT_FALSE(skillIntegrated(agents));

    const SkillAgent capital{"Claude", "", true, "", ""};
    EXPECT_EQ(capital.program(), Program::tool("Claude"));
    // Skill and hooks are both "current" here, so only the missing find can make the answer false.
    EXPECT_FALSE(skillIntegrated(decodeSkillAgents(
        R"([{"agent":"pi","name":"Pi","found":false,"skill":"current","hooks":"current"}])")));
    // In turn: no hooks key, `found` as a string, a warning ahead of valid JSON, an object instead
    // of an array, empty text and plain text.
    for (const char* bad :
         {R"([{"agent":"pi","name":"Pi","found":true,"skill":"current"}])",
          R"([{"agent":"pi","name":"Pi","found":"yes","skill":"current","hooks":"current"}])",
          "warning: no agents\n[]", "{}", "", "Permission denied"})
        EXPECT_TRUE(decodeSkillAgents(bad).empty()) << bad;
}

TEST(OsRelease, PrettyNameElseNameAndVersionElseLinux) {
    // PRETTY_NAME stands last in the text and still wins, so the choice does not depend on line
    // order.
    EXPECT_EQ(distributionName("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian "
                               "GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(distributionName("# comment\nNAME=Fedora\nVERSION_ID=40\n"), "Fedora 40");
    EXPECT_EQ(distributionName("NAME='Arch \"Linux\"'\n"), "Arch \"Linux\"");
    // Past the C++ escapes the line reads PRETTY_NAME="Say \"hi\"", and the inner backslashes have
    // to go.
    EXPECT_EQ(distributionName("PRETTY_NAME=\"Say \\\"hi\\\"\"\n"), "Say \"hi\"");
    EXPECT_EQ(distributionName(""), "Linux");
}

TEST(AutostartEntry, ExecQuotingByTheDesktopEntryRules) {
    EXPECT_EQ(AutostartEntry::execArgument("/usr/bin/Orvane"), "/usr/bin/Orvane");
    EXPECT_EQ(AutostartEntry::execArgument("/home/my name/Orvane"), "\"/home/my name/Orvane\"");
    // A backslash inside quotes is doubled, and doubled again for the value.
    EXPECT_EQ(AutostartEntry::execArgument("/a$b\\c"), "\"/a\\\\$b\\\\\\\\c\"");
    // A percent sign is doubled without being a reserved character, so no quotes appear.
    EXPECT_EQ(AutostartEntry::execArgument("/100%/x"), "/100%%/x");
}

// Takes one entry through its whole life on disk. It needs desktop-file-validate on the PATH;
// without it the shell returns a non-zero status and the test fails.
TEST(AutostartEntry, EnableDisableAndTheEntryPassesDesktopFileValidate) {
    config_test::TempFolder home;
    // Nothing creates this folder beforehand, so enable() has to make the whole chain.
    const fs::path spaced = home.path() / "home with space";
    AutostartEntry entry(spaced / ".config");
    EXPECT_FALSE(entry.enabled());
    // The space and the dollar sign force the quoted and escaped form of the Exec line, which the
    // validator then reads.
    ASSERT_TRUE(entry.enable((spaced / "bin/Orvane $1").string()).ok());
    EXPECT_TRUE(entry.enabled());
    EXPECT_EQ(entry.file(), spaced / ".config/autostart/orvane.desktop");
    // The paths contain a space, hence the single quotes. Both output streams go to the report so
    // that a failure can print what the validator said.
    const std::string validate = "desktop-file-validate '" + entry.file().string() + "' > '" +
                                 (home.path() / "validate.txt").string() + "' 2>&1";
    const int status = std::system(validate.c_str());
    std::ifstream report(home.path() / "validate.txt");
    const std::string said((std::istreambuf_iterator<char>(report)), {});
    EXPECT_EQ(status, 0) << said;
    // Checked besides the status, because the validator can print warnings and still exit with 0.
    EXPECT_EQ(said, "");
    ASSERT_TRUE(entry.disable().ok());
    EXPECT_FALSE(entry.enabled());
    // A second removal finds no file, which fs::remove does not treat as an error.
    EXPECT_TRUE(entry.disable().ok());
    // Now the file exists but is hidden, so a test for existence alone would fail here.
    home.write("home with space/.config/autostart/orvane.desktop",
               "[Desktop Entry]\nHidden=true\n");
    EXPECT_FALSE(entry.enabled());
}

}  // namespace
}  // namespace app
