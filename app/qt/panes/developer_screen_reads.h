// A developer's switch: with ORVANE_SCREEN_READS set to "1" when the app
// starts, programs in every pane may read the screen back through checksum
// reports (DECRQCRA), as a benchmark comparing the app's screen with another
// terminal's does. Off otherwise: a program never learns what else is on the
// screen.
#pragma once

namespace tervix {
class TerminalView;
}

namespace app {

// Read once per process.
bool developerScreenReadsRequested();

// Lets the view answer checksum reports when the switch asks for it.
void useDeveloperScreenReads(tervix::TerminalView& view);

}  // namespace app
