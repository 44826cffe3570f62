// The line a previewed page may put at a pane's prompt: control and format
// characters (line breaks, tabs, escape, invisible marks) become spaces,
// runs of spaces one, no space at either end, at most kMaxCharacters
// user-perceived characters. It can never press Return.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::size_t kMaxPromptCharacters = 500;

// None when nothing is left.
std::optional<std::string> promptText(std::string_view text);

}  // namespace app
