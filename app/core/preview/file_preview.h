// A file shown beside the panes of a workspace, loaded once into what the
// preview panel draws: a picture, Markdown with its formulas taken out, text,
// a web page, or why it cannot be shown, with the file's git status. The
// store keeps one per workspace and the pane the link came from.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/core/preview/git_status.h"

namespace app {

// A decoded picture; the view code that decodes it defines what it holds.
class PreviewImage {
  public:
    virtual ~PreviewImage() = default;
};

struct FilePreview {
    struct Image {
        std::shared_ptr<const PreviewImage> image;
        friend bool operator==(const Image&, const Image&) = default;
    };
    struct Markdown {
        std::string markdown;  // with every formula replaced by its link
        std::vector<std::string> formulas;
        std::string source;  // the file as read, shown as text where no page can be
        friend bool operator==(const Markdown&, const Markdown&) = default;
    };
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Unsupported {
        std::string message;
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    // Shown from the file itself in an offline web view.
    struct Html {
        friend bool operator==(const Html&, const Html&) = default;
    };
    using Kind = std::variant<Image, Markdown, Text, Unsupported, Html>;

    std::string id;    // new for every load; the panel rebuilds its web view when it changes
    std::string path;  // absolute, without "." and ".." components
    Kind kind = Unsupported{};
    std::optional<GitStatus> git;
    std::optional<std::string> pane;

    friend bool operator==(const FilePreview&, const FilePreview&) = default;

    // The absolute file a link or path from a pane names; none for empty
    // text, a scheme other than "file", or a relative path without a
    // directory. Looks at no file. `home` expands "~/".
    static std::optional<std::string> resolve(std::string_view link,
                                              const std::optional<std::string>& currentDirectory,
                                              const std::string& home);

    // The file a link names that is there and is no directory, as resolve
    // finds it; where none is, the first name before a line, a column, a
    // message or a matched line as compilers and grep print them that is
    // (file_location.h), so "src/main.c:12", "main.c:12:5: warning: x" and
    // "main.c:12:int f(void)" open main.c. A FIFO, a device or a socket is
    // found too: its preview says why it cannot be shown.
    static std::optional<std::string> locate(std::string_view link,
                                             const std::optional<std::string>& currentDirectory,
                                             const std::string& home);

    // The file name's extension, lower-cased; empty when it has none.
    static std::string extension(std::string_view path);
    // One of the extensions always shown as text, whatever the desktop's
    // type database says.
    static bool isTextExtension(std::string_view lowerExtension);
    // "No preview available for .<ext> files yet."
    static std::string unsupportedMessage(std::string_view path);

    // Text, Markdown and Org files larger than this are not read.
    static constexpr std::size_t kMaxTextBytes = 16u << 20;
};

}  // namespace app
