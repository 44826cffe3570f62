// A name in quotes is one name. Shells, ls, git and compilers quote a file
// name that holds spaces ("my notes.md", 'shot 1.png'), so the words inside
// the quotes are not names of their own.
#pragma once

#include <optional>
#include <string_view>

namespace tervix {

// The quote characters around one quoted text: `open` and `close` index the
// quotes themselves, the name lies between them.
struct QuotedSpan {
    int open = 0;
    int close = 0;

    friend bool operator==(const QuotedSpan&, const QuotedSpan&) = default;
};

// The quoted text that holds `index` (a quote character or a character
// between two), in a text of one character per element. A quote (" or ')
// opens only where a word does not go on before it and closes only where no
// word goes on after it, so the apostrophes of "don't" and "Bob's" quote
// nothing; a quote that is never closed is an ordinary character.
std::optional<QuotedSpan> quotedSpanAround(std::u32string_view text, int index);

}  // namespace tervix
