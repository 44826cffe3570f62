// A file and a place in it, as a link or a word from a pane may name them:
// the name alone, or as compilers and grep print it, with ":line" or
// ":line:column" after it and, after a further ":", the matched line or the
// compiler's message ("main.c:11:int f(void)", "main.c:11:5: warning: …"),
// or, from grep without -n, the matched line straight after the name
// ("main.c:int f(void)").
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace app {

struct FileLocation {
    std::string_view name;
    std::optional<int> line;
    std::optional<int> column;

    friend bool operator==(const FileLocation&, const FileLocation&) = default;
};

// The text without the white space and punctuation a name is set in within
// prose ("(notes.md),", "`notes.md`", "notes.md."). A leading full stop is
// kept so that "./a.md", "../a.md" and ".bashrc" stay what they are.
std::string_view trimmedLink(std::string_view text);

// The readings of `text` as a file name and a place in it, most literal
// first: the text itself, then one name for each ":" after which the name
// may end, from the left. A name never ends at a "://" (a URL's), and a
// line or column has at most nine digits. Looks at no file.
std::vector<FileLocation> fileLocations(std::string_view text);

}  // namespace app
