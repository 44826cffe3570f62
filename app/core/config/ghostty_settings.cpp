/*
 * Turns terminal settings into JSON and back, lays one set over another, and reduces cursor words
 * to a cursor style. Text goes from decode through the JSON parser to
 * GhosttyTerminalSettings::read, which hands "light" and "dark" to GhosttyColors::read, and that
 * hands "palette" to readPalette; an error at any of these levels ends the whole read. The toJson
 * methods write the same keys, so a key changed on one side must change on the other. Nothing is
 * kept between calls.
 */
#include "app/core/config/ghostty_settings.h"

#include <charconv>

#include "app/core/client/wire_integer.h"
#include "support/json/parser.h"
#include "support/json/struct_reader.h"

namespace app {
namespace {

Result<std::map<int, Colour>> readPalette(const json::Value& value) {
    if (!value.is_object()) return json::invalid_type(value, "a palette object");
    std::map<int, Colour> palette;
    for (const json::Member& m : value.as_object()) {
        int index = 0;
        const char* end = m.key.data() + m.key.size();
        auto [ptr, ec] = std::from_chars(m.key.data(), end, index);
        // The whole key has to be a number: "4" gives index 4, while "4x" stops before its end and
        // "" parses nothing, and either one fails the read.
        if (ec != std::errc() || ptr != end) return Error("invalid palette index `" + m.key + "`");
        auto colour = readInteger<Colour>(m.value);
        if (!colour.ok()) return colour.error();
        palette[index] = *colour;
    }
    return palette;
}

template <typename T>
void overlay(std::optional<T>& field, const std::optional<T>& over) {
    // An unset optional means nothing was said, so the earlier value stays; an overlay can replace
    // a value but cannot clear one.
    if (over) field = over;
}

void overlay(GhosttyColors& colours, const GhosttyColors& over) {
    overlay(colours.foreground, over.foreground);
    overlay(colours.background, over.background);
    overlay(colours.cursor, over.cursor);
    overlay(colours.selectionForeground, over.selectionForeground);
    overlay(colours.selectionBackground, over.selectionBackground);
    // Entries merge one by one: indexes 1 and 4 under 4 and 7 give 1, 4 and 7, with 4 taken from
    // `over`.
    for (const auto& [index, colour] : over.palette) colours.palette[index] = colour;
}

}  // namespace

// Each palette entry counts as one, so a foreground and two palette entries give 3.
int GhosttyColors::count() const {
    return int(foreground.has_value()) + int(background.has_value()) + int(cursor.has_value()) +
           int(selectionForeground.has_value()) + int(selectionBackground.has_value()) +
           static_cast<int>(palette.size());
}

Result<GhosttyColors> GhosttyColors::read(const json::Value& value) {
    GhosttyColors c;
    json::StructReader r("GhosttyColors");
    r.optional("foreground", c.foreground, readInteger<Colour>);
    r.optional("background", c.background, readInteger<Colour>);
    r.optional("cursor", c.cursor, readInteger<Colour>);
    r.optional("selectionForeground", c.selectionForeground, readInteger<Colour>);
    r.optional("selectionBackground", c.selectionBackground, readInteger<Colour>);
    // The palette is the one key that must be present, which is why toJson writes it even when it
    // is empty.
    r.required("palette", c.palette, readPalette);
    // The reader sees the value only here, so every field has to be registered above this line.
    ORVANE_TRY(r.read(value));
    return c;
}

json::Value GhosttyColors::toJson() const {
    json::Object o;
    if (foreground) o.append("foreground", *foreground);
    if (background) o.append("background", *background);
    if (cursor) o.append("cursor", *cursor);
    if (selectionForeground) o.append("selectionForeground", *selectionForeground);
    if (selectionBackground) o.append("selectionBackground", *selectionBackground);
    json::Object p;
    for (const auto& [index, colour] : palette) p.append(std::to_string(index), colour);
    o.append("palette", std::move(p));
    return o;
}

GhosttyTerminalSettings GhosttyTerminalSettings::applying(
    const std::optional<GhosttyTerminalSettings>& over) const {
    GhosttyTerminalSettings out = *this;
    if (!over) return out;
    overlay(out.fontFamily, over->fontFamily);
    overlay(out.fontSize, over->fontSize);
    overlay(out.cursorStyle, over->cursorStyle);
    overlay(out.cursorBlink, over->cursorBlink);
    overlay(out.light, over->light);
    overlay(out.dark, over->dark);
    return out;
}

CursorStyle GhosttyTerminalSettings::tervixCursor() const {
    CursorStyle style;
    // An unset cursorStyle equals neither word and keeps the default block. The match is exact and
    // relies on the lower-case words that cursorShape gives.
    if (cursorStyle == "bar") style.shape = CursorShape::bar;
    if (cursorStyle == "underline") style.shape = CursorShape::underline;
    style.blink = cursorBlink.value_or(true);
    return style;
}

std::optional<std::string> GhosttyTerminalSettings::cursorShape(std::string_view text) {
    std::string lower(text);
    // Only A to Z are folded, and blanks are not trimmed: "BAR" gives "bar", but " bar" gives
    // none.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "block" || lower == "block_hollow") return "block";
    if (lower == "bar" || lower == "underline") return lower;
    return std::nullopt;
}

Result<GhosttyTerminalSettings> GhosttyTerminalSettings::read(const json::Value& value) {
    GhosttyTerminalSettings s;
    json::StructReader r("GhosttyTerminalSettings");
    r.optional("fontFamily", s.fontFamily);
    r.optional("fontSize", s.fontSize);
    r.optional("cursorStyle", s.cursorStyle);
    r.optional("cursorBlink", s.cursorBlink);
    r.required("light", s.light, &GhosttyColors::read);
    r.required("dark", s.dark, &GhosttyColors::read);
    ORVANE_TRY(r.read(value));
    return s;
}

Result<GhosttyTerminalSettings> GhosttyTerminalSettings::decode(std::string_view text) {
    auto value = json::parse(text);
    if (!value.ok()) return value.error();
    return read(*value);
}

json::Value GhosttyTerminalSettings::toJson() const {
    json::Object o;
    if (fontFamily) o.append("fontFamily", *fontFamily);
    if (fontSize) o.append("fontSize", *fontSize);
    if (cursorStyle) o.append("cursorStyle", *cursorStyle);
    if (cursorBlink) o.append("cursorBlink", *cursorBlink);
    // Both appearances are written even with no colour set, since read requires them.
    o.append("light", light.toJson());
    o.append("dark", dark.toJson());
    return o;
}

}  // namespace app
