// The app's keyboard commands, one fixed table in menu order: the title,
// the shortcut in the system's own notation, the chord Linux binds, and
// what the entry does.
//
// Linux chords: Command is Ctrl+Shift (plain Ctrl belongs to the program in
// the terminal), Option is Alt, Control is Ctrl. Where Shift or Control
// would make a chord the table already holds, Alt joins instead; where both
// slots of a key are taken, another key stands in. The view's own chords
// (copy, paste, find, …) share the keyboard, and a test checks the two tables
// together.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace app {

enum class CommandAction {
    toggleAppearance,
    newSession,
    renameSession,
    deleteWorkspace,
    newTab,
    closeTab,
    toggleTabLayout,
    toggleSidebar,
    goToDirectory,
    refreshSessions,
    splitRight,
    splitDown,
    closePane,
    toggleZoom,
    floatOrDock,
    hidePane,
    showHiddenPane,
    nextPane,
    previousPane,
    movePaneForward,
    movePaneBack,
    nextWorkspace,
    previousWorkspace,
    commandPalette,
    changeSession,
    jumpToAttention,
    selectTab,
    settings,
    quit,
};

// Keys without a character of their own.
inline constexpr char32_t kReturnKey = U'\r';
inline constexpr char32_t kPageUpKey = 0xF72C;
inline constexpr char32_t kPageDownKey = 0xF72D;
inline constexpr char32_t kF4Key = 0xF707;

struct CommandModifiers {
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;
};

// A Linux chord: the key (lower-case letter, digit, sign, or one of the
// constants above) with the modifiers held.
struct LinuxChord {
    char32_t key = 0;
    bool control = false;
    bool shift = false;
    bool alt = false;
    friend bool operator==(const LinuxChord&, const LinuxChord&) = default;
};

struct Command {
    std::string_view title;
    char32_t key;  // the system's key: a lower-case letter, sign, digit or kReturnKey
    CommandModifiers mods;
    LinuxChord chord;
    CommandAction action;
    int tab = 0;  // selectTab: 1 to 9

    // The system's notation: ⌃⌥⇧⌘ in that order, then the key.
    std::string shortcut() const;
    // "Ctrl+Shift+D", as Linux menus write chords.
    std::string linuxShortcut() const;

    static std::span<const Command> all();
    // The entry bound to a chord; none when the chord is free.
    static const Command* forChord(const LinuxChord& chord);
    static const Command* forAction(CommandAction action);
};

}  // namespace app
