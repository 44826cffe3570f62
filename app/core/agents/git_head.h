// The repository folder and branch of a working directory ("app/main"), read
// from the ".git" entry and the git directory's HEAD file.
//
// Reads only small regular files: a ".git" or HEAD that is a FIFO, a device,
// or larger than a real one ever is gives no answer at once, never a read
// that waits. Still file-system work: the views ask through GitHeadCache,
// which does it off the main thread.
#pragma once

#include <optional>
#include <string>

namespace app {

namespace GitHead {

// Larger ".git" or HEAD files are not git's.
inline constexpr std::size_t kMaxFileSize = 4096;

// None for no path, a relative path, a directory outside any repository, or
// an unreadable or malformed ".git" file or HEAD.
std::optional<std::string> describe(const std::optional<std::string>& directory);

// The whole content of a regular file of at most kMaxFileSize bytes; none
// for anything else. Never blocks on a FIFO or device.
std::optional<std::string> readSmallFile(const std::string& path);

}  // namespace GitHead

}  // namespace app
