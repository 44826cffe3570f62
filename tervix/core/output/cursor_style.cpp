/*
 * Maps each cursor style to a tag name and a display name, and a tag name back to its style. The
 * way back searches with tagName itself, so the names stand in one place and both directions
 * agree.
 */
#include "tervix/core/output/cursor_style.h"

namespace tervix {

// The views point at string literals and stay valid for the whole run.
std::string_view tagName(CursorStyle style) {
    switch (style) {
        case CursorStyle::blinkBlock:
            return "blinkBlock";
        case CursorStyle::steadyBlock:
            return "steadyBlock";
        case CursorStyle::blinkUnderline:
            return "blinkUnderline";
        case CursorStyle::steadyUnderline:
            return "steadyUnderline";
        case CursorStyle::blinkBar:
            return "blinkBar";
        case CursorStyle::steadyBar:
            return "steadyBar";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::string_view displayName(CursorStyle style) {
    switch (style) {
        case CursorStyle::blinkBlock:
            return "Blinking Block";
        case CursorStyle::steadyBlock:
            return "Steady Block";
        case CursorStyle::blinkUnderline:
            return "Blinking Underline";
        case CursorStyle::steadyUnderline:
            return "Steady Underline";
        case CursorStyle::blinkBar:
            return "Blinking Bar";
        case CursorStyle::steadyBar:
            return "Steady Bar";
    }
    return {};
}

std::optional<CursorStyle> cursorStyleFromTagName(std::string_view tag) {
    // A style missing from allCursorStyles would have a tag name but never be found by it.
    for (CursorStyle style : allCursorStyles) {
        if (tagName(style) == tag) return style;
    }
    return std::nullopt;
}

}  // namespace tervix
