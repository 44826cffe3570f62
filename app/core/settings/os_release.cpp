/*
 * Parses the KEY=value lines of an os-release text into a map and picks the best name from it.
 * runningDistribution() supplies the text from disk, while distributionName() works on a plain
 * string and so can be tested without a file. An unreadable file, an empty one and one without the
 * wanted keys all end in "Linux".
 */
#include "app/core/settings/os_release.h"

#include <fstream>
#include <map>
#include <sstream>

namespace app {
namespace {

std::string unquotedValue(std::string_view value) {
    // Single quotes keep their contents literally, so backslashes stay. The size check stops a
    // lone quote from counting as both ends.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return std::string(value.substr(1, value.size() - 2));
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
    std::string out;
    value = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Steps over the backslash and keeps the character after it; a backslash at the very end
        // stays.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

std::string readOsRelease(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string distributionName(std::string_view osRelease) {
    std::map<std::string, std::string, std::less<>> fields;
    while (!osRelease.empty()) {
        const std::size_t end = osRelease.find('\n');
        std::string_view line = osRelease.substr(0, end);
        // The npos case needs its own branch: npos + 1 wraps to 0, and the last line would be read
        // forever.
        osRelease = end == std::string_view::npos ? std::string_view() : osRelease.substr(end + 1);
        const std::size_t eq = line.find('=');
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
        // Trimmed before unquoting, since a trailing carriage return would hide the closing quote.
        // Trimming stops at the equals sign at the latest, so eq stays in range.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        // A key that appears twice keeps its last value.
        fields[std::string(line.substr(0, eq))] = unquotedValue(line.substr(eq + 1));
    }
    const auto field = [&](std::string_view key) {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    };
    if (!field("PRETTY_NAME").empty()) return field("PRETTY_NAME");
    std::string name = field("NAME");
    if (!name.empty() && !field("VERSION_ID").empty()) name += " " + field("VERSION_ID");
    return name.empty() ? "Linux" : name;
}

std::string runningDistribution() {
    std::string text = readOsRelease("/etc/os-release");
    if (text.empty()) text = readOsRelease("/usr/lib/os-release");
    return distributionName(text);
}

}  // namespace app
