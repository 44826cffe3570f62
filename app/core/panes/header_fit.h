// Which parts of a pane's header row are shown, and how wide, in the room
// the header has: one rule for every width. The parts are taken in the order
// of what a person most needs from them, each only when it fits whole beside
// those taken before it; what is left over then lets the title and the
// directory run longer.
#pragma once

#include <vector>

namespace app {

struct HeaderParts {
    int width = 0;  // the header's
    int lead = 0;   // margin before the row
    int titleLead = 0;  // the least of it the title's first letter leaves
    int trail = 0;  // margin after the row
    int spacing = 0;  // between the row's parts
    int tile = 0;     // the program's tile; 0 without one
    // The title cut to its first letter and an ellipsis (the whole of a
    // shorter title), and its whole width.
    int titleLeast = 0;
    int titleFull = 0;
    // The directory or label after the title, cut at its head to no less
    // than `subtitleLeast`; 0 without one.
    int subtitleLeast = 0;
    int subtitleFull = 0;
    int subtitleGap = 0;  // between the title and the directory
    std::vector<int> icons;  // the status icons, in the row's order
    int iconGap = 0;
    int badge = 0;  // "exited"; 0 without one
    // The buttons, the close button last; none on an unfocused pane.
    int buttons = 0;
    int button = 0;
    int buttonGap = 0;
};

struct HeaderFit {
    int lead = 0;  // the margin kept before the row
    bool tile = false;
    int title = 0;     // 0: not shown
    int subtitle = 0;  // 0: not shown
    int icons = 0;     // the first so many are shown
    bool badge = false;
    int buttons = 0;   // the last so many (those nearest the close button)
};

// In order of need: the close button (the leading margin gives way for it
// before it goes), the title's first letter (the leading margin gives way
// for it down to `titleLead`), the tile, the status icons
// from the first, the badge, the other buttons from the one nearest the
// close button, then the title whole and the directory.
HeaderFit fitHeader(const HeaderParts& parts);

}  // namespace app
