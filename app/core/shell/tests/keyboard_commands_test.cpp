// The keyboard command table: order, the system notation of its shortcuts
// and the Linux chords. (Collisions with the terminal view's own chords are
// checked where both tables link.)
#include <gtest/gtest.h>

#include <set>

#include "app/core/shell/keyboard_commands.h"

namespace app {
namespace {

TEST(KeyboardCommands, TableOrderAndShortcutNotation) {
    const auto all = Command::all();
    // Stops the test before the fixed positions below could read past the end. The 37 rows are 26
    // commands, nine tabs and the two of the application menu.
    ASSERT_EQ(all.size(), 37u);
    EXPECT_EQ(all[0].title, "Toggle Light/Dark");
    EXPECT_EQ(all[25].title, "Jump to Pane Needing You");
    EXPECT_EQ(all[26].title, "Select Tab 1");
    EXPECT_EQ(all[34].title, "Select Tab 9");
    struct Case {
        std::string_view title;
        const char* shortcut;
        const char* linux;
    };
    // The rows cover modifier combinations, signs, a digit and named keys. Delete Workspace and
    // Next Workspace use different keys in the two notations, which shows that each text comes
    // from its own field.
    const Case cases[] = {
        {"Delete Workspace", "\u2325\u21E7\u2318W", "Ctrl+Shift+F4"},
        {"Show Hidden Pane", "\u2303\u21E7\u2318H", "Ctrl+Shift+Alt+H"},
        {"Hide Pane", "\u2303\u2318H", "Ctrl+Shift+H"},
        {"Toggle Zoom", "\u21E7\u2318\u21A9", "Ctrl+Shift+Return"},
        {"Select Tab 4", "\u23184", "Ctrl+Shift+4"},
        {"Next Pane", "\u2318]", "Ctrl+Shift+]"},
        {"Next Workspace", "\u21E7\u2318}", "Ctrl+Shift+PgDown"},
        {"Split Right", "\u2318D", "Ctrl+Shift+D"},
        {"Split Down", "\u21E7\u2318D", "Ctrl+Shift+Alt+D"},
        {"Settings\u2026", "\u2318,", "Ctrl+Shift+,"},
        {"Quit", "\u2318Q", "Ctrl+Shift+Q"},
    };
    for (const Case& c : cases) {
        const Command* found = nullptr;
        for (const Command& e : all)
            if (e.title == c.title) found = &e;
        // Ends the test on a mistyped title, before the null pointer is used.
        ASSERT_NE(found, nullptr) << c.title;
        EXPECT_EQ(found->shortcut(), c.shortcut) << c.title;
        EXPECT_EQ(found->linuxShortcut(), c.linux) << c.title;
    }
}

TEST(KeyboardCommands, TitlesAndChordsAreUniqueAndLeavePlainCtrlToTheTerminal) {
    std::set<std::string_view> titles;
    for (const Command& c : Command::all()) {
        EXPECT_TRUE(titles.insert(c.title).second) << c.title;
        EXPECT_TRUE(c.mods.command) << c.title;
        EXPECT_TRUE(c.chord.control && c.chord.shift) << c.title;
        // Comparing addresses finds shared chords: forChord returns the first match, so a later
        // row with the same chord would get the earlier row back.
        EXPECT_EQ(Command::forChord(c.chord), &c) << c.title << " shares " << c.linuxShortcut();
    }
    // D is bound with Shift held as well, so this shows that a chord lacking one modifier does not
    // match.
    EXPECT_EQ(Command::forChord(LinuxChord{U'd', true, false, false}), nullptr);
    // Nine rows share this action, and the first of them must be tab 1.
    EXPECT_EQ(Command::forAction(CommandAction::selectTab)->tab, 1);
}

}  // namespace
}  // namespace app
