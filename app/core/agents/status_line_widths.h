// How a status line's label and its state text share a room too narrow for
// both. The label is what tells one agent's line from another's ("Task 1",
// "Task 2" all "Working"), and the state's colour shows in the icon's dot
// anyway: the label takes the room first, and the state text gives way,
// cut at its end, down to a third of the room (its whole width when that is
// less) so that it can still be made out.
#pragma once

namespace app {

struct StatusLineWidths {
    int label = 0;
    int state = 0;
    friend bool operator==(const StatusLineWidths&, const StatusLineWidths&) = default;
};

// `room`: the width the two share; the others: each text's whole width.
StatusLineWidths statusLineWidths(int room, int labelWidth, int stateWidth);

}  // namespace app
