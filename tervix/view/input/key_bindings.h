// The view's keyboard shortcuts, all in this one table. Where the macOS
// convention uses the Command key, Linux binds Ctrl+Shift with the same key,
// so plain Ctrl always reaches the program; Option is Alt.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tervix/view/input/key_press.h"

namespace tervix::view {

enum class ViewAction : std::uint8_t {
    copy,
    paste,
    selectAll,
    showFind,
    findNext,
    findPrevious,
    useSelectionForFind,
    toggleOptionAsMeta,
};

struct KeyChord {
    char32_t key = 0;  // lower-case letter, or the key's unshifted character
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;

    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

struct KeyBinding {
    KeyChord chord;
    ViewAction action;
    std::string_view name;
};

std::span<const KeyBinding> viewKeyBindings();

// The chord a key press makes: its key on the layout without modifiers
// (the US layout's key for non-Latin layouts), and the modifiers held.
std::optional<KeyChord> chordOf(const KeyPress& press);

std::optional<ViewAction> viewActionFor(const KeyPress& press);

}  // namespace tervix::view
