#include "tervix/core/search/quoted_name.h"

#include <unicode/uchar.h>

namespace tervix {
namespace {

bool isQuote(char32_t c) { return c == U'"' || c == U'\''; }

bool isWordCharacter(char32_t c) {
    return c == U'_' || u_isalnum(static_cast<UChar32>(c));
}

}  // namespace

std::optional<QuotedSpan> quotedSpanAround(std::u32string_view text, int index) {
    const int count = static_cast<int>(text.size());
    if (index < 0 || index >= count) return std::nullopt;
    const auto at = [&](int i) { return text[static_cast<std::size_t>(i)]; };
    // A quote that finds no close leaves none for any later quote of its
    // kind either: each kind is looked for to the end at most once.
    bool unclosed[2] = {false, false};
    for (int i = 0; i <= index; ++i) {
        const char32_t quote = at(i);
        if (!isQuote(quote) || unclosed[quote == U'\''] || (i > 0 && isWordCharacter(at(i - 1))))
            continue;
        int close = i + 1;
        while (close < count &&
               !(at(close) == quote && (close + 1 == count || !isWordCharacter(at(close + 1)))))
            ++close;
        if (close == count) {
            unclosed[quote == U'\''] = true;
            continue;
        }
        if (index <= close) return QuotedSpan{i, close};
        i = close;
    }
    return std::nullopt;
}

}  // namespace tervix
