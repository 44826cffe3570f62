// The text stored for an OSC 8 hyperlink is the program's "params;URI".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tervix {

// Everything after the first ";" (the URI may contain more); none without one.
inline std::optional<std::string> parseHyperlinkPayload(std::string_view text) {
    const auto semicolon = text.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(semicolon + 1));
}

}  // namespace tervix
