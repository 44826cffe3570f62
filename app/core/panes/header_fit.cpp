#include "app/core/panes/header_fit.h"

#include <algorithm>

namespace app {

HeaderFit fitHeader(const HeaderParts& parts) {
    HeaderFit fit;
    fit.lead = parts.lead;
    int room = parts.width - parts.lead - parts.trail;
    // Whatever is taken after the first part comes with the row's spacing.
    bool first = true;
    const auto take = [&](int width, int gap) {
        const int need = width + (first ? 0 : gap);
        if (width <= 0 || need > room) return false;
        room -= need;
        first = false;
        return true;
    };
    if (parts.buttons > 0) {
        // The close button stays whole inside the trailing margin: the
        // leading margin gives way for it before it goes.
        if (room < parts.button && parts.width - parts.trail >= parts.button) {
            fit.lead = parts.width - parts.trail - parts.button;
            room = parts.button;
        }
        if (take(parts.button, parts.spacing)) fit.buttons = 1;
    }
    // The title's first letter may take from the leading margin too, down
    // to the least the title keeps from the header's edge.
    if (const int need = parts.titleLeast + (first ? 0 : parts.spacing); parts.titleLeast > 0 && need > room) {
        const int give = std::min(need - room, std::max(0, fit.lead - parts.titleLead));
        if (room + give >= need) {
            fit.lead -= give;
            room += give;
        }
    }
    if (take(parts.titleLeast, parts.spacing)) fit.title = parts.titleLeast;
    fit.tile = take(parts.tile, parts.spacing);
    for (std::size_t i = 0; i < parts.icons.size(); ++i) {
        if (!take(parts.icons[i], i == 0 ? parts.spacing : parts.iconGap)) break;
        ++fit.icons;
    }
    fit.badge = take(parts.badge, parts.spacing);
    // The other buttons join the close button's group, with its gap.
    while (fit.buttons > 0 && fit.buttons < parts.buttons && parts.button + parts.buttonGap <= room) {
        room -= parts.button + parts.buttonGap;
        ++fit.buttons;
    }
    if (fit.title > 0) {
        const int more = std::min(room, parts.titleFull - fit.title);
        fit.title += more;
        room -= more;
        if (fit.title == parts.titleFull && parts.subtitleFull > 0 &&
            parts.subtitleGap + parts.subtitleLeast <= room)
            fit.subtitle = std::min(parts.subtitleFull, room - parts.subtitleGap);
    }
    return fit;
}

}  // namespace app
