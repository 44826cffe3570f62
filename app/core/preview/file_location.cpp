/*
 * Strips the wrapping from a link and lists the ways the rest can be read as a name with a
 * position. The two steps are separate: fileLocations does not trim, so its caller passes trimmed
 * text. The names are views into that text, which must outlive them.
 */
#include "app/core/preview/file_location.h"

#include <cctype>

namespace app {

namespace {

bool trimmedAtEnds(unsigned char c) {
    if (std::isspace(c)) return true;
    static constexpr std::string_view kPunctuation = "'\"`<>[](){}.,";
    return kPunctuation.find(char(c)) != std::string_view::npos;
}

// The number of 1 to 9 digits at `at`, ended by the text's end or a ":".
std::optional<std::pair<int, std::size_t>> numberAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
        ++end;
    // Nine digits stay below 1,000,000,000 and so fit a 32-bit int. "12x" is refused whole, not
    // read as 12.
    if (end == at || end - at > 9 || (end < text.size() && text[end] != ':')) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < end; ++i)
        value = value * 10 + (text[i] - '0');
    return std::pair(value, end);
}

}  // namespace

std::string_view trimmedLink(std::string_view s) {
    while (!s.empty() && s.front() != '.' && trimmedAtEnds(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && trimmedAtEnds(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::vector<FileLocation> fileLocations(std::string_view text) {
    std::vector<FileLocation> out;
    if (text.empty()) return out;
    out.push_back({text, std::nullopt, std::nullopt});
    // Starting at 1 keeps a name from being empty.
    for (std::size_t colon = text.find(':', 1); colon != std::string_view::npos;
         colon = text.find(':', colon + 1)) {
        if (text.substr(colon, 3) == "://") continue;
        FileLocation here{text.substr(0, colon), std::nullopt, std::nullopt};
        if (const auto line = numberAt(text, colon + 1)) {
            here.line = line->first;
            if (line->second < text.size())
                if (const auto column = numberAt(text, line->second + 1))
                    here.column = column->first;
        }
        out.push_back(here);
    }
    return out;
}

}  // namespace app
