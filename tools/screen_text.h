// The screen of a terminal as the developer tools print it: optionally the
// scrollback rows, then the visible rows with trailing blanks removed, then
// "cursor ROW COL", zero-based. The caller holds the terminal lock.
#pragma once

#include <string>

#include "tervix/core/terminal/terminal.h"

namespace tools {

std::string screenText(tervix::Terminal& terminal, bool withScrollback = false);

}  // namespace tools
