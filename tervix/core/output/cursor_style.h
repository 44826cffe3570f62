// The cursor shapes DECSCUSR selects, with their names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tervix {

// Declaration order is DECSCUSR's parameter order 1 to 6.
enum class CursorStyle : std::uint8_t {
    blinkBlock,
    steadyBlock,
    blinkUnderline,
    steadyUnderline,
    blinkBar,
    steadyBar,
};

inline constexpr std::array<CursorStyle, 6> allCursorStyles = {
    CursorStyle::blinkBlock,      CursorStyle::steadyBlock, CursorStyle::blinkUnderline,
    CursorStyle::steadyUnderline, CursorStyle::blinkBar,    CursorStyle::steadyBar,
};

// The case's name, e.g. "steadyUnderline".
std::string_view tagName(CursorStyle style);

// The text for menus and settings, e.g. "Steady Underline".
std::string_view displayName(CursorStyle style);

// The style whose tag name is exactly `tag` (case-sensitive); none for a
// display name, a differently cased name or an empty text.
std::optional<CursorStyle> cursorStyleFromTagName(std::string_view tag);

}  // namespace tervix
