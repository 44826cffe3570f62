// A file shown beside the panes of a workspace. The preview views load and
// draw it; the store keeps one per workspace and the pane it came from.
#pragma once

#include <optional>
#include <string>

namespace app {

struct FilePreview {
    std::string path;  // the file the link resolved to
    std::optional<std::string> pane;

    friend bool operator==(const FilePreview&, const FilePreview&) = default;
};

}  // namespace app
