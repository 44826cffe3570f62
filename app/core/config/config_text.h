// The text rules shared by the app's configuration file and the Ghostty
// files it reads: what a blank and a line break are, trimming, colours and
// numbers. Numbers are read in the C locale whatever the process locale is
// (Qt sets it from the user's, and "0,55" is no number here).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Tab and the Unicode space separators; line breaks are not blanks.
bool isConfigBlank(char32_t c);
// LF, VT, FF, CR, NEL, LS and PS (CR LF is one break).
bool isConfigLineBreak(char32_t c);

struct ConfigLine {
    std::string_view text;  // without its break
    std::string_view end;   // the break itself; empty for a last line without one
};

// Every line with its break, empty lines included: the writer's view, which
// cuts exactly where the reader does.
std::vector<ConfigLine> configLinesWithEnds(std::string_view text);
// The non-empty lines: the reader's view.
std::vector<std::string_view> configLines(std::string_view text);

std::string_view trimConfigBlanks(std::string_view text);
std::string asciiLower(std::string_view text);

// Whether any scalar is a control character (C0, DEL, C1) or a line or
// paragraph separator; invalid UTF-8 counts as one too.
bool holdsControlCharacter(std::string_view text);

// A floating-point number as strtod reads it in the C locale, consuming the
// whole text: optional sign, decimal or 0x hexadecimal, exponent, inf and
// nan words. Leading blanks make it no number.
std::optional<double> parseConfigNumber(std::string_view text);
// Optional sign, then ASCII digits.
std::optional<long long> parseDecimalInteger(std::string_view text);
// Shortest text that reads back as the same number, in the C locale.
std::string formatConfigNumber(double value);

// Six hexadecimal digits after blanks and then every "#" are trimmed from
// both ends, as 0xRRGGBB.
std::optional<std::uint32_t> parseHexColour(std::optional<std::string_view> text);
// "#" and six upper-case digits.
std::string formatHexColour(std::uint32_t colour);

}  // namespace app
