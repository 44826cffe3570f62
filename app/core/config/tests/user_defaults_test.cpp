// The terminal store keeps the imported terminal settings in the user
// defaults across launches.
#include "app/core/config/user_defaults.h"

#include <gtest/gtest.h>

#include "app/core/panes/terminal_store.h"
#include "app/core/tests/store_fakes.h"

namespace app {
namespace {

using testing::FakeDaemonLink;
using testing::RecordingPane;

// The factory handed to each store here; it ignores its argument and makes a fresh fake pane per
// call, so no real terminal is needed.
std::shared_ptr<PaneTerminal> recordingPaneFor(const std::string&) { return std::make_shared<RecordingPane>(); }

TEST(UserDefaultsTerminalSettings, SurviveALaunchAndAreForgottenWhenCleared) {
    MemoryUserDefaults defaults;
    FakeDaemonLink daemon;
    GhosttyTerminalSettings imported;
    imported.fontFamily = "DejaVu Sans Mono";
    imported.fontSize = 15;
    imported.cursorStyle = "bar";
    // One value goes into the dark set and one into the light, so a store that kept a single
    // appearance would fail the comparison below.
    imported.dark.palette[4] = 0x112233;
    imported.light.selectionBackground = 0x445566;
    {
        // The scope ends the first store before the second is built: only `defaults` can carry the
        // settings over.
        TerminalStore first(daemon, recordingPaneFor, defaults);
        EXPECT_FALSE(first.ghosttySettings());
        first.applyGhostty(imported);
    }
    TerminalStore second(daemon, recordingPaneFor, defaults);
    EXPECT_EQ(second.ghosttySettings(), std::optional<GhosttyTerminalSettings>(imported));

    second.clearGhostty();
    // Looks at the stored value itself, since a store that merely dropped its own copy would bring
    // the settings back at the next launch.
    EXPECT_FALSE(defaults.importedTerminalSettings());
    TerminalStore third(daemon, recordingPaneFor, defaults);
    EXPECT_FALSE(third.ghosttySettings());
}

TEST(UserDefaultsTerminalSettings, WhatDoesNotDecodeGivesNoSettings) {
    FakeDaemonLink daemon;
    // The strings are no JSON, JSON that is no object, and an object with a field of the wrong
    // type; the boolean already reads as missing in MemoryUserDefaults::string.
    const std::vector<std::variant<std::string, bool>> stored = {
        std::string("not json"), std::string("[1, 2]"), std::string("{\"fontSize\": \"big\"}"), true};
    for (const auto& value : stored) {
        MemoryUserDefaults defaults;
        defaults.values[UserDefaults::kGhosttyTerminalSettings] = value;
        TerminalStore store(daemon, recordingPaneFor, defaults);
        EXPECT_FALSE(store.ghosttySettings()) << (value.index() == 0 ? std::get<0>(value) : "a boolean");
    }
}

TEST(UserDefaultsAgentControl, IsOffUntilAllowed) {
    MemoryUserDefaults defaults;
    EXPECT_FALSE(defaults.allowAgentControl());
    defaults.values[UserDefaults::kAllowAgentControl] = std::string("true");  // not a boolean
    EXPECT_FALSE(defaults.allowAgentControl());
    defaults.setBoolean(UserDefaults::kAllowAgentControl, true);
    EXPECT_TRUE(defaults.allowAgentControl());
}

}  // namespace
}  // namespace app
