// The terminal package's one way of writing diagnostics: a line on standard
// error, tagged with the package's subsystem and a category per concern.
#pragma once

#include <string_view>

namespace tervix {

inline constexpr std::string_view kLogSubsystem = "org.nimbrel.Tervix";

// Writes "[org.nimbrel.Tervix:<category>] <message>\n" with a single write,
// so lines from different threads never interleave.
void logLine(std::string_view category, std::string_view message);

}  // namespace tervix
