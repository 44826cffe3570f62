// Paths typed into a shell: quoted so that a POSIX shell reads them back as
// the same path, and checked for characters that must never be typed.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The path quoted for a POSIX shell. A leading "~/" (or a lone "~") stays
// unquoted so the shell still expands the home directory; the rest is left
// as it is when every character is a letter, mark or digit of any script or
// one of "/._-+@%,:=", and is wrapped in single quotes otherwise.
std::string shellQuotedPath(std::string_view path);

// True when the text holds a C0 or C1 control character or DEL, or is not
// valid UTF-8: such text typed into a terminal could act as keys or escape
// sequences instead of characters.
bool hasControlCharacters(std::string_view text);

}  // namespace app
