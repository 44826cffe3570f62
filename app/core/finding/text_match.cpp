#include "app/core/finding/text_match.h"

#include <unicode/unistr.h>

#include <algorithm>

namespace app {
namespace {

bool isAsciiText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char16_t asciiFold(char c) {
    return static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

std::u16string folded(std::string_view text) {
    if (isAsciiText(text)) {
        std::u16string out(text.size(), u'\0');
        std::transform(text.begin(), text.end(), out.begin(), asciiFold);
        return out;
    }
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    s.foldCase();
    return std::u16string(s.getBuffer(), std::size_t(s.length()));
}

}  // namespace

FoldedQuery::FoldedQuery(std::string_view query)
    : folded_(folded(query)), ascii_(isAsciiText(query)) {}

bool FoldedQuery::foundIn(std::string_view text) const {
    if (folded_.empty()) return true;
    // The common case, ASCII on both sides, folds nothing and allocates nothing.
    if (ascii_ && isAsciiText(text)) {
        if (text.size() < folded_.size()) return false;
        const auto same = [](char a, char16_t b) { return asciiFold(a) == b; };
        return std::search(text.begin(), text.end(), folded_.begin(), folded_.end(), same) !=
               text.end();
    }
    return folded(text).find(folded_) != std::u16string::npos;
}

bool FoldedQuery::equals(std::string_view text) const {
    return folded(text) == folded_;
}

bool containsIgnoringCase(std::string_view text, std::string_view query) {
    return FoldedQuery(query).foundIn(text);
}

}  // namespace app
