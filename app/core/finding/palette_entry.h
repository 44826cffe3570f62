// One row of the command palette, and the rules the palette view applies to
// its rows: the filter, the section headings and the moving highlight.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct PaletteEntry {
    // "session:<id>", "hidden:<block>", "theme:<name>", or a fixed id.
    std::string id;
    std::string title;
    std::optional<std::string> detail;
    // A chord, "›" for an entry that leads on to a picker or sheet, or a marker.
    std::optional<std::string> shortcut;
    // The group heading of theme mode.
    std::optional<std::string> section;
    std::function<void()> action;
};

inline constexpr const char* kChangeThemeID = "Change Theme\u2026";
inline constexpr const char* kAddRemoteHostID = "Add Remote Host\u2026";

// The indices of the entries shown for the query (as typed, not trimmed):
// every entry while it is empty, else those whose title or detail contains
// it ignoring case; "Add Remote Host…" also when "ssh" contains it.
std::vector<std::size_t> filterPalette(const std::vector<PaletteEntry>& entries,
                                       std::string_view query);

// The heading above a shown row, asked only while the query is empty.
std::optional<std::string> paletteSectionTitle(const PaletteEntry& entry, std::size_t index,
                                               const PaletteEntry* previous, bool themeMode);

// One step up or down, stopping at both ends; 0 in an empty list.
int movePaletteSelection(int selection, int step, int count);

// The theme a theme row previews: its id after the first ":".
std::string paletteThemeName(std::string_view id);

}  // namespace app
