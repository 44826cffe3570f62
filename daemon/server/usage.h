// What `orvane-daemon --help`, `-h`, `--version` and `bridge --help` print.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace startup {

// The text to print and exit with status 0 when the command line asks for
// the usage or the version (the first argument, or the one after `bridge`);
// none otherwise. `args` are the arguments after the program name.
std::optional<std::string> usage_or_version(std::span<const std::string> args);

}  // namespace startup
