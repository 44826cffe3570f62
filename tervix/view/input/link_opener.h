// What opening a clicked link means: a URL with an allowed scheme (http,
// https, mailto, file), or a path, with an optional ":line" or
// ":line:column" suffix and, after a further ":", whatever grep -n or a
// compiler prints there, resolved against the pane's working directory
// (OSC 7). Everything else is
// refused: other schemes, relative paths without a known directory, paths
// that do not exist, and executable or ".desktop" files, which opening
// would run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tervix::view {

struct LinkTarget {
    enum class Kind : std::uint8_t { url, file };
    Kind kind = Kind::url;
    std::string url;   // the URL to open; for files "file://" + the path
    std::string path;  // files: the absolute path
    std::optional<int> line;
    std::optional<int> column;

    friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

struct LinkRefusal {
    std::string reason;
};

class FileProbe {
  public:
    virtual ~FileProbe() = default;
    virtual bool exists(const std::string& path) const = 0;
    // Would opening run it: a regular file with an execute bit.
    virtual bool isExecutable(const std::string& path) const = 0;
};

// The real file system.
const FileProbe& systemFileProbe();

struct LinkResolution {
    std::optional<LinkTarget> target;
    std::optional<LinkRefusal> refusal;
};

// `workingDirectory` is the pane's OSC 7 report (a file:// URL or a
// path); `home` replaces a leading "~".
LinkResolution resolveLink(std::string_view link, const std::optional<std::string>& workingDirectory,
                           const std::string& home, const FileProbe& files = systemFileProbe());

}  // namespace tervix::view
