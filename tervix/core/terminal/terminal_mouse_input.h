// Pointer-input vocabulary for hosts that drive a terminal directly.
#pragma once

#include <cstdint>
#include <optional>

namespace tervix {

enum class TerminalMouseAction : std::uint32_t {
    press = 0,
    release = 1,
    move = 2,
    wheel = 3,
};

enum class TerminalMouseButton : std::uint32_t {
    left = 0,
    middle = 1,
    right = 2,
    none = 3,
    wheelUp = 4,
    wheelDown = 5,
    wheelLeft = 6,
    wheelRight = 7,
};

// Raw values come from hosts across a C boundary, so unknown ones yield none
// rather than an out-of-range enumerator.
constexpr std::optional<TerminalMouseAction> terminalMouseActionFromRawValue(std::uint32_t raw) {
    if (raw > static_cast<std::uint32_t>(TerminalMouseAction::wheel)) return std::nullopt;
    return static_cast<TerminalMouseAction>(raw);
}

constexpr std::optional<TerminalMouseButton> terminalMouseButtonFromRawValue(std::uint32_t raw) {
    if (raw > static_cast<std::uint32_t>(TerminalMouseButton::wheelRight)) return std::nullopt;
    return static_cast<TerminalMouseButton>(raw);
}

}  // namespace tervix
