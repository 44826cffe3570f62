/*
 * Splits and trims UTF-8 configuration text and converts its numbers and colours. Splitting and
 * trimming decode one scalar at a time, since some blanks and breaks take several bytes, and
 * return views into the caller's text, which must outlive them. The parsers yield none for text
 * they do not accept in full, and floating-point conversion uses from_chars and to_chars, which
 * ignore the process locale.
 */
#include "app/core/config/config_text.h"

#include <charconv>
#include <cstdio>
#include <tuple>

#include "app/core/config/utf8_scalars.h"

namespace app {
namespace {

// The scalar at `i` and its length in bytes; a byte that is not UTF-8
// counts as one byte of no scalar.
std::pair<char32_t, std::size_t> scalarAt(std::string_view text, std::size_t i) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto at = static_cast<std::int32_t>(i);
    UChar32 c;
    U8_NEXT(s, at, static_cast<std::int32_t>(text.size()), c);
    // U+FFFD is neither a blank nor a break, so a malformed sequence ends trimming and stays
    // inside its line.
    return {c < 0 ? char32_t(0xFFFD) : char32_t(c), static_cast<std::size_t>(at) - i};
}

// The scalar that ends at `end` and its length.
std::pair<char32_t, std::size_t> scalarBefore(std::string_view text, std::size_t end) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto at = static_cast<std::int32_t>(end);
    UChar32 c;
    U8_PREV(s, 0, at, c);
    return {c < 0 ? char32_t(0xFFFD) : char32_t(c), end - static_cast<std::size_t>(at)};
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Setting bit 0x20 lowers an ASCII letter ('I' 0x49 becomes 'i' 0x69), so `word` must be given in
// lower case.
bool startsWithNoCase(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((text[i] | 0x20) != word[i]) return false;
    return true;
}

}  // namespace

bool isConfigBlank(char32_t c) {
    return c == '\t' || c == ' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isConfigLineBreak(char32_t c) {
    return c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The lines and breaks joined in order give the text back: "a\r\nb" yields "a" with "\r\n", then
// "b" with no break. An empty text yields one empty line.
std::vector<ConfigLine> configLinesWithEnds(std::string_view text) {
    std::vector<ConfigLine> lines;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        std::size_t width = 1;
        char32_t c = byte;
        // Bytes below 0x80 are whole scalars, so only the others need decoding.
        if (byte >= 0x80) std::tie(c, width) = scalarAt(text, i);
        if (!isConfigLineBreak(c)) {
            i += width;
            continue;
        }
        // Taken as two breaks, CR LF would put an empty line between them.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') width = 2;
        lines.push_back({text.substr(start, i - start), text.substr(i, width)});
        i += width;
        start = i;
    }
    // A text that ends with a break has an empty last line, as splitting at
    // every break gives.
    lines.push_back({text.substr(start), {}});
    return lines;
}

std::vector<std::string_view> configLines(std::string_view text) {
    std::vector<std::string_view> out;
    for (const ConfigLine& line : configLinesWithEnds(text))
        if (!line.text.empty()) out.push_back(line.text);
    return out;
}

std::string_view trimConfigBlanks(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        auto [c, width] = scalarAt(text, begin);
        if (!isConfigBlank(c)) break;
        begin += width;
    }
    while (end > begin) {
        auto [c, width] = scalarBefore(text, end);
        if (!isConfigBlank(c)) break;
        end -= width;
    }
    return text.substr(begin, end - begin);
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    // Bytes outside A to Z stay as they are, so multi-byte UTF-8 survives, and the locale plays no
    // part.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool holdsControlCharacter(std::string_view text) {
    return anyUtf8Scalar(text, [](UChar32 c) {
        return c < 0 || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    });
}

std::optional<double> parseConfigNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes a minus of its own, so a second sign must be refused here or "--5" would
    // read as 5.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    auto format = std::chars_format::general;
    // from_chars wants hexadecimal digits without the prefix: "0x1p3" is passed on as "1p3" and
    // gives 8. A bare "0x" goes the decimal way, where the x is left over and refuses it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        format = std::chars_format::hex;
        // Keeps "0x-5" out, since from_chars would accept the minus.
        if (!isHexDigit(text.front()) && text.front() != '.') return std::nullopt;
    } else if (!startsWithNoCase(text, "inf") && !startsWithNoCase(text, "nan") && text.front() != '.' &&
               !(text.front() >= '0' && text.front() <= '9')) {
        return std::nullopt;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, format);
    // Out of range reads as strtod gives it: infinity or zero, which fail
    // every range test of the callers anyway.
    if (ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) return std::nullopt;
    return negative ? -value : value;
}

std::optional<long long> parseDecimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    long long value = 0;
    // Only digits are left, so the one failure is a magnitude too large for long long, which gives
    // none.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) return std::nullopt;
    return negative ? -value : value;
}

std::string formatConfigNumber(double value) {
    char buffer[64];
    // to_chars writes no terminating null, so the string is built from the two pointers.
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
}

std::optional<std::uint32_t> parseHexColour(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view digits = trimConfigBlanks(*text);
    while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == '#') digits.remove_suffix(1);
    // "#1e1e2e" leaves six digits and gives 0x1E1E2E; "#fff" leaves three and is refused, and so
    // is "# 1e1e2e", whose inner blank remains.
    if (digits.size() != 6) return std::nullopt;
    for (char c : digits)
        if (!isHexDigit(c)) return std::nullopt;
    std::uint32_t value = 0;
    std::from_chars(digits.data(), digits.data() + 6, value, 16);
    return value;
}

std::string formatHexColour(std::uint32_t colour) {
    // Eight bytes hold the "#", six digits and the null; the mask keeps a larger number from
    // needing more digits.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%06X", colour & 0xFFFFFFu);
    return buffer;
}

}  // namespace app
