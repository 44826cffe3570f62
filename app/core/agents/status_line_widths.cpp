/*
 * Splits a width between a label and a state text so that the two results never add up to more
 * than the room.
 */
#include "app/core/agents/status_line_widths.h"

#include <algorithm>

namespace app {

StatusLineWidths statusLineWidths(int room, int labelWidth, int stateWidth) {
    room = std::max(0, room);
    labelWidth = std::max(0, labelWidth);
    stateWidth = std::max(0, stateWidth);
    if (labelWidth + stateWidth <= room) return {labelWidth, stateWidth};
    // With room 90 and state 60, a label of 80 gives 60 and 30 (the state keeps its third), while
    // a label of 40 stays whole and leaves the state 50.
    const int state = std::max(std::min(stateWidth, room / 3), room - labelWidth);
    return {room - state, state};
}

}  // namespace app
