/*
 * Turns the words of an agent's action into something definite: a workspace id, a tab index, or a
 * font size and its text. Both lookups try names first and fall back on a position, read by a
 * strict integer parser, so a name made of digits wins over the position it spells. The functions
 * share no state, and the two font functions work apart from the lookups.
 */
#include "app/core/agents/action_targets.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace app {
namespace {

constexpr double kDefaultFontSize = 13;
constexpr double kSmallestFontSize = 6;
constexpr double kLargestFontSize = 72;

// Full Unicode case folding rather than a byte comparison, so "Straße" equals "STRASSE".
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b),
                                                       U_FOLD_CASE_DEFAULT) == 0;
}

// The 1-based position `text` names among `count` things, as an index.
std::optional<std::size_t> position(const std::string& text, std::size_t count) {
    const std::optional<long long> n = decimalInteger(text);
    // With a count of 3, "3" gives index 2, while "0" and "4" give none. Zero must stop here,
    // because taking 1 from it would end as a huge index.
    if (!n || *n < 1 || static_cast<unsigned long long>(*n) > count) return std::nullopt;
    return static_cast<std::size_t>(*n - 1);
}

}  // namespace

std::optional<long long> decimalInteger(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // The sign is gone by now, so a second one, as in "+-5", is refused here, and so is a sign
    // alone.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned long long magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    constexpr unsigned long long kMax = 9223372036854775807ULL;
    // The negative range reaches one further: "-9223372036854775808" passes, the same digits
    // without the sign do not. The lowest value is returned as a constant below, since its
    // magnitude does not fit a long long that could then be negated.
    if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
    if (negative)
        return magnitude == kMax + 1 ? std::numeric_limits<long long>::min()
                                     : -static_cast<long long>(magnitude);
    return static_cast<long long>(magnitude);
}

Result<std::string> workspaceNamed(const std::string& query,
                                   const std::vector<const SessionSnapshot*>& ordered) {
    std::vector<const SessionSnapshot*> matches;
    for (const SessionSnapshot* s : ordered)
        if (s->sessionID == query || equalIgnoringCase(s->label, query)) matches.push_back(s);
    if (matches.size() == 1) return matches.front()->sessionID;
    // Reached with no match or with several. If two workspaces are labelled "2", the query "2"
    // means the second in display order rather than an error.
    if (const std::optional<std::size_t> index = position(query, ordered.size()))
        return ordered[*index]->sessionID;
    if (matches.empty()) return fail("no workspace " + query);
    return fail(std::to_string(matches.size()) + " workspaces are called " + query + "; use an id");
}

std::optional<std::size_t> tabNamed(const std::string& query, const std::vector<Tab>& tabs) {
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].id == query) return i;
    return position(query, tabs.size());
}

double steppedFontSize(std::optional<double> configured, std::optional<double> step) {
    if (!step) return kDefaultFontSize;
    // The clamp comes after the step, so 72 plus 1 stays 72, and a configured 100 stepped by -1
    // also lands on 72.
    return std::clamp(configured.value_or(kDefaultFontSize) + *step, kSmallestFontSize,
                      kLargestFontSize);
}

std::string fontSizeText(double size) {
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, size);
    // to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(buffer, written.ptr);
}

}  // namespace app
