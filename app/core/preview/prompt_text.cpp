/*
 * Turns text into one prompt line in three passes: unwanted characters become spaces, the words
 * between them are joined by single spaces, and the result is cut at a character boundary.
 * Replacing has to come before joining, so that the spaces it makes collapse too: a tab and a
 * newline between two words end up as one space.
 */
#include "app/core/preview/prompt_text.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace app {

std::optional<std::string> promptText(std::string_view text) {
    // Control and format characters, and bytes that are not UTF-8, as spaces.
    std::string spaced;
    spaced.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto n = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        // Ill-formed bytes decode to a negative value, which is no code point for u_charType, so
        // they are classed as controls here.
        const int type = c < 0 ? int(U_CONTROL_CHAR) : int(u_charType(c));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            spaced += ' ';
        else
            spaced.append(text.substr(std::size_t(start), std::size_t(i - start)));
    }
    std::string joined;
    std::size_t at = 0;
    while (at < spaced.size()) {
        const std::size_t word = spaced.find_first_not_of(' ', at);
        if (word == std::string::npos) break;
        const std::size_t end = std::min(spaced.find(' ', word), spaced.size());
        if (!joined.empty()) joined += ' ';
        joined.append(spaced, word, end - word);
        at = end;
    }
    if (joined.empty()) return std::nullopt;

    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(joined);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return joined.substr(0, kMaxPromptCharacters);
    clusters->setText(unicode);
    std::int32_t end = clusters->first();
    for (std::size_t count = 0; count < kMaxPromptCharacters; ++count) {
        const std::int32_t next = clusters->next();
        if (next == icu::BreakIterator::DONE) return joined;
        end = next;
    }
    std::string cut;
    // The boundaries are UTF-16 offsets, so the cut is made in the ICU string: 500 flags of two
    // scalars end at offset 2000 but fill 4000 bytes of UTF-8.
    unicode.tempSubString(0, end).toUTF8String(cut);
    return cut;
}

}  // namespace app
