// Terminal settings from the two sources the app reads them from (an imported
// Ghostty configuration and the app's own configuration file), as one value
// that can be laid over another field by field.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/config/appearance.h"
#include "support/json/value.h"
#include "support/result.h"

namespace app {

struct GhosttyColors {
    std::optional<Colour> foreground;
    std::optional<Colour> background;
    std::optional<Colour> cursor;
    std::optional<Colour> selectionForeground;
    std::optional<Colour> selectionBackground;
    std::map<int, Colour> palette;  // overrides by palette index

    int count() const;

    static Result<GhosttyColors> read(const json::Value& value);
    json::Value toJson() const;
    friend bool operator==(const GhosttyColors&, const GhosttyColors&) = default;
};

enum class CursorShape : std::uint8_t { block, underline, bar };

struct CursorStyle {
    CursorShape shape = CursorShape::block;
    bool blink = true;
    friend bool operator==(const CursorStyle&, const CursorStyle&) = default;
};

struct GhosttyTerminalSettings {
    std::optional<std::string> fontFamily;
    std::optional<double> fontSize;
    std::optional<std::string> cursorStyle;
    std::optional<bool> cursorBlink;
    GhosttyColors light;
    GhosttyColors dark;

    // A copy in which every field `over` sets, down to single colours and
    // palette entries, replaces this one's.
    GhosttyTerminalSettings applying(const std::optional<GhosttyTerminalSettings>& over) const;
    // "bar" and "underline" pick those shapes, anything else a block; blinking
    // unless cursorBlink is false.
    CursorStyle tervixCursor() const;
    // "block" and "block_hollow" give "block"; "bar" and "underline" give
    // themselves, in any letter case; anything else none.
    static std::optional<std::string> cursorShape(std::string_view text);

    static Result<GhosttyTerminalSettings> read(const json::Value& value);
    static Result<GhosttyTerminalSettings> decode(std::string_view text);
    json::Value toJson() const;
    friend bool operator==(const GhosttyTerminalSettings&, const GhosttyTerminalSettings&) = default;
};

}  // namespace app
