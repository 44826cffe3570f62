// Reading a configuration or theme file whole, bounded: only a regular file
// is read (opened without blocking and checked once open, so a FIFO or a
// device named by an include cannot hang the reader), at most 1 MiB, and it
// must be UTF-8.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/result.h"

namespace app {

inline constexpr std::size_t kConfigFileLimit = 1 << 20;

// The failure carries the operating system's message (or what was wrong
// with the file) and its error number; callers report their own sentence.
Result<std::string> readConfigFile(const std::filesystem::path& path, std::size_t limit = kConfigFileLimit);

// The errors of reading Ghostty-format files, also those of the app's own
// configuration file, as the sentences shown to the user.
namespace GhosttyConfigError {
Error unreadable(const std::string& path);
Error notFound();
Error tooManyIncludes();
}  // namespace GhosttyConfigError

}  // namespace app
