// Small file operations with our error texts: folders created with their
// final mode, whole files read, new files created with their final mode.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace posix {

// Creates the folder and its missing ancestors, each with exactly `mode`
// (whatever the umask); folders that exist keep theirs. Something other than
// a folder at the path is "Not a directory (os error 20)".
Result<void> make_folders(const std::filesystem::path& folder, mode_t mode);

// The whole file, or none when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Creates a file that must not exist yet (a symbolic link at the path counts
// as existing), with `mode` from the start, and writes `text` to it.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view text, mode_t mode);

// Replaces the file whole through the sibling "<path>.tmp", created afresh
// with `mode`, so a reader never sees half a file.
Result<void> replace_file(const std::filesystem::path& path, std::string_view text, mode_t mode);

// Creates or truncates the file (new files get 0666 less the umask) and
// writes `text` to it.
Result<void> write_file(const std::filesystem::path& path, std::string_view text);

}  // namespace posix
