// The OSC 9 ; 4 progress report ("4;state;progress") that programs write to
// show the progress of a long task.
#pragma once

#include <optional>
#include <string_view>

#include "tervix/core/terminal/terminal_delegate.h"

namespace tervix {

// The report a payload (the OSC text after "9;") carries, or none when the
// payload is not a well-formed progress report. Progress is clamped to
// 0-100; a fourth field and beyond are ignored.
std::optional<ProgressReport> parseProgressReport(std::string_view payload);

}  // namespace tervix
