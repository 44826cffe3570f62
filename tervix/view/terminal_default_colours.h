// The terminal's own default colours as the view's. A view starts in the
// desktop's text colours; tools that show a terminal as tervix-snap draws
// it (light grey on black) switch to these.
#pragma once

namespace tervix {

class TerminalView;

// Needs the view's terminal; does nothing before it has one.
void useTerminalDefaultColours(TerminalView& view);

}  // namespace tervix
