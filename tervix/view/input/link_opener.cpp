
/*
 * Turns the text of a link into a target to open or a refusal with its reason, and opens nothing
 * itself. resolveLink looks for a scheme first: http, https and mailto links pass through
 * unchanged, file URLs become paths, and other schemes are refused. Text without a scheme is made
 * an absolute path from the home or working directory, then tried whole and after that with a line
 * and column split off. File readings end in fileTarget, which checks the normalized path for
 * existence and refuses programs.
 */
#include "tervix/view/input/link_opener.h"

#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/percent_decoded.h"

namespace tervix::view {
namespace {

class SystemFileProbe final : public FileProbe {
  public:
    bool exists(const std::string& path) const override {
        struct stat info {};
        // stat follows symbolic links, so one whose target is missing counts as missing; folders
        // count as existing.
        return ::stat(path.c_str(), &info) == 0;
    }
    bool isExecutable(const std::string& path) const override {
        struct stat info {};
        // Folders usually carry execute bits too, so without the regular-file test they would be
        // taken for programs.
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    }
};

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char matters: std::tolower is undefined for the negative values that UTF-8
    // bytes have where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// RFC 3986: a letter, then letters, digits, "+", "-", ".", then ":".
std::optional<std::string> schemeOf(std::string_view link) {
    const auto colon = link.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    // "main.c:12" is a file and a line, not a scheme, and so is grep's
    // "main.c:12:int f(void)".
    const std::string_view rest = link.substr(colon + 1);
    // An empty rest is let through, as all_of is true for an empty range and "name:" would
    // otherwise lose its scheme.
    if (!rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) || c == ':';
        }))
        return std::nullopt;
    const auto digits = std::find_if(rest.begin(), rest.end(),
                                     [](char c) { return !std::isdigit(static_cast<unsigned char>(c)); });
    // The digits must end at a colon: "x:12:abc" is a file and a line, while "x:12abc" keeps the
    // scheme "x".
    if (digits != rest.begin() && digits != rest.end() && *digits == ':') return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(link[0]))) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(link[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return lower(link.substr(0, colon));
}

// The path of a file URL ("file:///p", "file://host/p"); none for others.
std::optional<std::string> filePath(std::string_view url) {
    if (url.substr(0, 7) != "file://" && url.substr(0, 7) != "FILE://") {
        if (url.substr(0, 5) == "file:" && url.size() > 5 && url[5] == '/')
            return support::percent_decoded(url.substr(5));
        return std::nullopt;
    }
    const std::string_view rest = url.substr(7);
    // The part before this slash is the host, which is skipped without being compared to anything.
    // A URL that ends after the host has no path.
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return support::percent_decoded(rest.substr(slash));
}

// Drops "." and ".." so that the directory check sees the real place.
std::string normalized(const std::string& path) {
    // Works on the text alone and resolves no symbolic links. "/a//b/../../../c" becomes "/c":
    // empty parts vanish, and a ".." with nothing left to remove stays at the root.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

LinkResolution refuse(std::string reason) {
    return LinkResolution{std::nullopt, LinkRefusal{std::move(reason)}};
}

LinkResolution fileTarget(const std::string& absolute, std::optional<int> line,
                          std::optional<int> column, const FileProbe& files) {
    const std::string path = normalized(absolute);
    if (!files.exists(path)) return refuse("no such file: " + path);
    // Lowercasing catches ".DESKTOP" as well. Desktop entries are refused whatever their
    // permission bits, because they describe a program to launch.
    if (endsWith(lower(path), ".desktop") || files.isExecutable(path))
        return refuse("opening would run the program: " + path);
    return LinkResolution{LinkTarget{LinkTarget::Kind::file, "file://" + path, path, line, column},
                          std::nullopt};
}

// A number of one to nine digits at `at`, ended by the text's end or a
// ":", and where it ends.
std::optional<std::pair<int, std::size_t>> numberAt(const std::string& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    // Nine digits at most keep the value within a 32-bit int, so std::stoi below cannot throw for
    // range.
    if (end == at || end - at > 9 || (end < text.size() && text[end] != ':')) return std::nullopt;
    return std::pair(std::stoi(text.substr(at, end - at)), end);
}

struct Place {
    std::string path;
    int line = 0;
    std::optional<int> column;
};

// The readings of a path as a file followed by ":line" or ":line:column", and
// after a further ":" anything (the matched line grep -n prints, or a
// compiler's message), from the left; only colons at `from` or later count.
std::vector<Place> placesIn(const std::string& path, std::size_t from) {
    std::vector<Place> out;
    for (std::size_t colon = path.find(':', std::max<std::size_t>(from, 1)); colon != std::string::npos;
         colon = path.find(':', colon + 1)) {
        const auto line = numberAt(path, colon + 1);
        if (!line) continue;
        Place place{path.substr(0, colon), line->first, std::nullopt};
        if (line->second < path.size())
            if (const auto column = numberAt(path, line->second + 1)) place.column = column->first;
        out.push_back(std::move(place));
    }
    return out;
}

}  // namespace

const FileProbe& systemFileProbe() {
    static const SystemFileProbe probe;
    return probe;
}

LinkResolution resolveLink(std::string_view link,
                           const std::optional<std::string>& workingDirectory,
                           const std::string& home, const FileProbe& files) {
    if (link.empty()) return refuse("empty link");
    if (const auto scheme = schemeOf(link)) {
        // The scheme was lowercased by schemeOf, so "HTTPS:" is accepted too; the target keeps the
        // link as written.
        if (*scheme == "http" || *scheme == "https" || *scheme == "mailto")
            return LinkResolution{LinkTarget{LinkTarget::Kind::url, std::string(link), {}, {}, {}},
                                  std::nullopt};
        if (*scheme == "file") {
            const auto path = filePath(link);
            if (!path) return refuse("not a local file: " + std::string(link));
            return fileTarget(*path, std::nullopt, std::nullopt, files);
        }
        return refuse("links of the scheme \"" + *scheme + "\" are not opened");
    }

    std::string path(link);
    // Where the link's own text starts in the path made of it.
    std::size_t own = 0;
    if (path == "~" || path.rfind("~/", 0) == 0) {
        if (home.empty()) return refuse("no home folder");
        path = home + path.substr(1);
        // From here on placesIn counts colons, so one inside the home folder's own name is not
        // taken for a line separator.
        own = home.size();
    } else if (path.front() != '/') {
        std::optional<std::string> directory;
        if (workingDirectory) {
            // The working directory may be a file URL or a plain absolute path; other forms leave
            // it unknown.
            directory = filePath(*workingDirectory);
            if (!directory && !workingDirectory->empty() && workingDirectory->front() == '/')
                directory = *workingDirectory;
        }
        if (!directory) return refuse("the pane's working directory is not known");
        own = directory->size() + 1;
        path = *directory + "/" + path;
    }
    if (files.exists(normalized(path))) return fileTarget(path, std::nullopt, std::nullopt, files);
    const std::vector<Place> places = placesIn(path, own);
    for (const Place& place : places)
        if (files.exists(normalized(place.path))) return fileTarget(place.path, place.line, place.column, files);
    // Names the shortest reading, so for a missing "a.c:12" the message shows the path of "a.c"
    // without the line number.
    return refuse("no such file: " + normalized(places.empty() ? path : places.front().path));
}

}  // namespace tervix::view
