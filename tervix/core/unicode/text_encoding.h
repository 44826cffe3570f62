// Text encodings a buffer's text can be written out in. Conversion is never
// lossy: text the encoding cannot express fails instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervix {

enum class TextEncoding : std::uint8_t { utf8, ascii, latin1 };

// The UTF-8 text in the encoding, or none when a character has no form there
// (or the text is not well-formed UTF-8).
std::optional<std::string> encodeText(std::string_view utf8, TextEncoding encoding);

// The scalars of well-formed UTF-8; none for anything else.
std::optional<std::u32string> utf8Scalars(std::string_view utf8);

}  // namespace tervix
