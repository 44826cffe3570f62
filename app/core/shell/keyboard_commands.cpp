/*
 * Keeps the commands in one constant array and answers every question from it: the whole table,
 * the first entry with a given chord or action, and an entry's shortcut as text. Lookups walk the
 * array from the start and return pointers into it, so results stay valid for the life of the
 * program and can be compared by address. The two notations read separate fields, key and mods for
 * one and chord for the other, so a changed shortcut has to be edited on both sides.
 */
#include "app/core/shell/keyboard_commands.h"

#include <array>

namespace app {
namespace {

// The values fill command, shift, option and control in that order, while LinuxChord takes
// control, shift and alt. All are plain bools, so a swapped position still compiles.
constexpr CommandModifiers cmd{true, false, false, false};
constexpr CommandModifiers cmdShift{true, true, false, false};
constexpr CommandModifiers cmdOption{true, false, true, false};
constexpr CommandModifiers cmdOptionShift{true, true, true, false};
constexpr CommandModifiers cmdControl{true, false, false, true};
constexpr CommandModifiers cmdControlShift{true, true, false, true};

// Both helpers hold Control and Shift, so an entry built with them cannot take a plain Ctrl chord.
// The second adds Alt, as when Split Right has cs(U'd') and Split Down csa(U'd').
constexpr LinuxChord cs(char32_t key) { return LinuxChord{key, true, true, false}; }
constexpr LinuxChord csa(char32_t key) { return LinuxChord{key, true, true, true}; }

using A = CommandAction;

// Needs n from 1 to 9: the digit is an offset from '0', so 4 gives '4' but 10 would give ':'. The
// number is also kept in tab, because all nine entries share one action.
constexpr Command selectTab(std::string_view title, int n) {
    const char32_t digit = static_cast<char32_t>(U'0' + n);
    return Command{title, digit, cmd, cs(digit), A::selectTab, n};
}

// The size is written out: a row too many fails to compile, but a row too few leaves a blank entry
// with key 0 at the end.
const std::array<Command, 37> kCommands{{
    // Ctrl+Shift+A selects all in the view.
    {"Toggle Light/Dark", U'a', cmdShift, csa(U'a'), A::toggleAppearance},
    {"New Session", U'n', cmdShift, cs(U'n'), A::newSession},
    // Ctrl+Shift+E uses the selection for find in the view.
    {"Rename Session", U'e', cmdShift, csa(U'e'), A::renameSession},
    // Both chords of W close a pane or a tab; the heavier close takes F4.
    {"Delete Workspace", U'w', cmdOptionShift, cs(kF4Key), A::deleteWorkspace},
    {"New Tab", U't', cmd, cs(U't'), A::newTab},
    {"Close Tab", U'w', cmdOption, csa(U'w'), A::closeTab},
    {"Toggle Tab Layout", U't', cmdOption, csa(U't'), A::toggleTabLayout},
    {"Toggle Sidebar", U'b', cmd, cs(U'b'), A::toggleSidebar},
    // Both chords of G find in the view; O as in open.
    {"Go to Directory", U'g', cmdShift, cs(U'o'), A::goToDirectory},
    {"Refresh Sessions", U'r', cmd, cs(U'r'), A::refreshSessions},
    {"Split Right", U'd', cmd, cs(U'd'), A::splitRight},
    {"Split Down", U'd', cmdShift, csa(U'd'), A::splitDown},
    {"Close Pane", U'w', cmd, cs(U'w'), A::closePane},
    {"Toggle Zoom", kReturnKey, cmdShift, cs(kReturnKey), A::toggleZoom},
    // Ctrl+Shift+F finds in the view.
    {"Float or Dock Pane", U'f', cmdOption, csa(U'f'), A::floatOrDock},
    {"Hide Pane", U'h', cmdControl, cs(U'h'), A::hidePane},
    {"Show Hidden Pane", U'h', cmdControlShift, csa(U'h'), A::showHiddenPane},
    {"Next Pane", U']', cmd, cs(U']'), A::nextPane},
    {"Previous Pane", U'[', cmd, cs(U'['), A::previousPane},
    {"Move Pane Forward", U']', cmdOption, csa(U']'), A::movePaneForward},
    {"Move Pane Back", U'[', cmdOption, csa(U'['), A::movePaneBack},
    // Braces are the bracket keys with Shift, whose two chords move between
    // and move panes; workspaces step with the page keys.
    {"Next Workspace", U'}', cmdShift, cs(kPageDownKey), A::nextWorkspace},
    {"Previous Workspace", U'{', cmdShift, cs(kPageUpKey), A::previousWorkspace},
    {"Command Palette", U'p', cmdShift, cs(U'p'), A::commandPalette},
    {"Change Session", U'k', cmd, cs(U'k'), A::changeSession},
    {"Jump to Pane Needing You", U'j', cmd, cs(U'j'), A::jumpToAttention},
    selectTab("Select Tab 1", 1),
    selectTab("Select Tab 2", 2),
    selectTab("Select Tab 3", 3),
    selectTab("Select Tab 4", 4),
    selectTab("Select Tab 5", 5),
    selectTab("Select Tab 6", 6),
    selectTab("Select Tab 7", 7),
    selectTab("Select Tab 8", 8),
    selectTab("Select Tab 9", 9),
    // The application menu's two; the palette offers Settings too.
    {"Settings\u2026", U',', cmd, cs(U','), A::settings},
    {"Quit", U'q', cmd, cs(U'q'), A::quit},
}};

// Writes one to three bytes, so keys must stay below 0x10000; the highest key constant, 0xF72D,
// does.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Changes ASCII letters only; digits, signs and the special key constants pass through as they
// are.
char32_t upper(char32_t c) { return c >= U'a' && c <= U'z' ? c - 32 : c; }

}  // namespace

std::string Command::shortcut() const {
    std::string out;
    if (mods.control) out += "\u2303";
    if (mods.option) out += "\u2325";
    if (mods.shift) out += "\u21E7";
    if (mods.command) out += "\u2318";
    // The return key is a control character and would not show as text, so a symbol stands for it.
    if (key == kReturnKey)
        out += "\u21A9";
    else
        appendUtf8(out, upper(key));
    return out;
}

std::string Command::linuxShortcut() const {
    std::string out;
    if (chord.control) out += "Ctrl+";
    if (chord.shift) out += "Shift+";
    if (chord.alt) out += "Alt+";
    // The page and F4 constants lie in Unicode's private use area and have no standard glyph, so
    // they need names before the default case encodes the key.
    switch (chord.key) {
        case kReturnKey: out += "Return"; break;
        case kPageUpKey: out += "PgUp"; break;
        case kPageDownKey: out += "PgDown"; break;
        case kF4Key: out += "F4"; break;
        default: appendUtf8(out, upper(chord.key));
    }
    return out;
}

std::span<const Command> Command::all() { return kCommands; }

// Key and all three modifiers must match exactly. A letter has to arrive in lower case: U'd' finds
// Split Right, U'D' finds nothing.
const Command* Command::forChord(const LinuxChord& chord) {
    for (const Command& c : kCommands)
        if (c.chord == chord) return &c;
    return nullptr;
}

// Returns the first match in table order, so selectTab gives the entry for tab 1; the other tabs
// are reached through all() or forChord.
const Command* Command::forAction(CommandAction action) {
    for (const Command& c : kCommands)
        if (c.action == action) return &c;
    return nullptr;
}

}  // namespace app
