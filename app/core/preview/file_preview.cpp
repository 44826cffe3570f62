/*
 * Turns a link from a pane into an absolute path and sorts paths by extension for previewing.
 * resolve works on the text alone: it trims, handles "file:" URLs, absolute paths, "~/" and
 * relative names in that order, and normalizes the result. locate feeds it the readings from
 * fileLocations one by one and is the step that asks the file system, returning the first path
 * that exists and is no directory. The extension functions look only at the name.
 */
#include "app/core/preview/file_preview.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "app/core/preview/file_location.h"

namespace app {

namespace {

// RFC 3986: a letter, then letters, digits, "+", "-" or ".", up to the first
// colon, with no slash before it.
std::optional<std::string_view> schemeOf(std::string_view s) {
    const auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return s.substr(0, colon);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // An escape needs two more characters, so a trailing "%" or "%4" fails the whole decoding.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const char c = char(hi * 16 + lo);
        // resolve looks for a NUL before decoding, so "%00" has to be caught here; c_str() would
        // otherwise end the path early and stat would check another name.
        if (c == '\0') return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

// The path of a "file:" URL: "file:///a", "file://localhost/a" or "file:/a";
// a query or fragment is not part of the name.
std::optional<std::string> filePath(std::string_view rest) {
    // npos is the largest value, so a missing "?" or "#" never wins the min. Cutting before
    // decoding keeps "%23" in the name as a "#".
    rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.remove_prefix(slash);
    }
    // A relative "file:a.md" ends here, as does an empty path.
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    return percentDecoded(rest);
}

std::string standardized(const std::filesystem::path& p) {
    // Normalizing is purely textual and follows no symbolic links: "/a/b/../c/" becomes "/a/c/".
    // It keeps the trailing slash, which the loop then removes while leaving the root "/" whole.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

}  // namespace

std::optional<std::string> FilePreview::resolve(std::string_view link,
                                                const std::optional<std::string>& currentDirectory,
                                                const std::string& home) {
    const std::string_view text = trimmedLink(link);
    if (text.empty()) return std::nullopt;
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    if (auto scheme = schemeOf(text)) {
        // A bare "main.c:12" also parses as having a scheme, "main.c", and is refused here; locate
        // still finds the file through the later reading "main.c".
        if (*scheme != "file") return std::nullopt;
        auto path = filePath(text.substr(scheme->size() + 1));
        if (!path) return std::nullopt;
        return standardized(*path);
    }
    if (text.front() == '/') return standardized(std::string(text));
    if (text.substr(0, 2) == "~/") {
        if (home.empty() || home.front() != '/') return std::nullopt;
        return standardized(std::filesystem::path(home) / std::string(text.substr(2)));
    }
    // A relative name needs an absolute base. Without one the link is refused, not resolved
    // against the process's own working directory.
    if (!currentDirectory || currentDirectory->empty() || currentDirectory->front() != '/')
        return std::nullopt;
    return standardized(std::filesystem::path(*currentDirectory) / std::string(text));
}

namespace {

bool existsAndIsNoDirectory(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a directory is refused and a dangling one counts
    // as absent.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> FilePreview::locate(std::string_view link, const std::optional<std::string>& currentDirectory,
                                               const std::string& home) {
    for (const FileLocation& at : fileLocations(trimmedLink(link)))
        if (auto path = resolve(at.name, currentDirectory, home); path && existsAndIsNoDirectory(*path)) return path;
    return std::nullopt;
}

std::string FilePreview::extension(std::string_view path) {
    const auto slash = path.rfind('/');
    // Searching only after the last slash keeps "dir.d/notes" from getting an extension out of its
    // directory.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden file's name, not an extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    // Only the last part counts, so "a.tar.gz" gives "gz"; "a." gives an empty string.
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool FilePreview::isTextExtension(std::string_view lowerExtension) {
    // Keep the size equal to the list: a larger one would add empty entries, and a name without an
    // extension would then count as text.
    static constexpr std::array<std::string_view, 14> kText = {
        "json", "yaml", "yml", "toml", "rs", "swift", "js",
        "ts",   "tsx",  "jsx", "py",   "sh", "txt",   "log"};
    return std::find(kText.begin(), kText.end(), lowerExtension) != kText.end();
}

std::string FilePreview::unsupportedMessage(std::string_view path) {
    const std::string ext = extension(path);
    return "No preview available for ." + (ext.empty() ? std::string("file") : ext) + " files yet.";
}

}  // namespace app
