/*
 * Computes what the palette shows without changing its entries: filtering yields indices into the
 * caller's list, which stay valid only while that list keeps its order. Headings, highlight moves
 * and theme names are worked out from the arguments alone, with no state kept between calls.
 */
#include "app/core/finding/palette_entry.h"

#include <algorithm>

#include "app/core/finding/text_match.h"

namespace app {

std::vector<std::size_t> filterPalette(const std::vector<PaletteEntry>& entries,
                                       std::string_view query) {
    std::vector<std::size_t> shown;
    shown.reserve(entries.size());
    const FoldedQuery folded(query);
    // The search runs the other way round here: the query is looked for inside "ssh", so "ss"
    // keeps the remote host row whatever its title says.
    const bool ssh = folded.empty() || containsIgnoringCase("ssh", query);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PaletteEntry& e = entries[i];
        if (folded.empty() || folded.foundIn(e.title) || (e.detail && folded.foundIn(*e.detail)) ||
            (ssh && e.id == kAddRemoteHostID))
            shown.push_back(i);
    }
    return shown;
}

std::optional<std::string> paletteSectionTitle(const PaletteEntry& entry, std::size_t index,
                                               const PaletteEntry* previous, bool themeMode) {
    if (themeMode) {
        if (!entry.section) return std::nullopt;
        // Only the row just above is compared, so entries of one section must be adjacent or their
        // heading repeats.
        if (previous && previous->section == entry.section) return std::nullopt;
        return entry.section;
    }
    if (entry.id.rfind("session:", 0) == 0 && index == 1) return "Workspaces";
    if (entry.id == "Rename Tab") return "Commands";
    if (entry.id == "Split Pane Right") return "Pane";
    return std::nullopt;
}

int movePaletteSelection(int selection, int step, int count) {
    // Without this, a count of 0 would give std::clamp an upper bound of -1, below its lower one,
    // which is undefined.
    if (count <= 0) return 0;
    return std::clamp(selection + step, 0, count - 1);
}

std::string paletteThemeName(std::string_view id) {
    const std::size_t colon = id.find(':');
    if (colon == std::string_view::npos) return std::string(id);
    std::string_view name = id.substr(colon + 1);
    // Empty parts are dropped: "theme:" alone leaves "theme".
    return std::string(name.empty() ? id.substr(0, colon) : name);
}

}  // namespace app
