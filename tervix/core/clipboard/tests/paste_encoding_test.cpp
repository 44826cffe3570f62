/*
 * Checks TerminalPaste::encode, which turns pasted bytes into the bytes to send or refuses the
 * paste by returning an empty optional. The first test runs a table of cases through it, covering
 * refusal, blanking of control bytes and the bracketed-paste markers. The second sends all 256
 * byte values through in one paste and checks length, position and the absence of ESC.
 */
#include "tervix/core/clipboard/paste_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tervix {
namespace {

// The braces pick the iterator-range constructor, because iterators do not convert to bytes. A
// negative char wraps to its byte value, so "\xc3" arrives as 0xC3.
std::vector<std::uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

const std::string start = "\x1b[200~";
const std::string end = "\x1b[201~";

TEST(PasteEncoding, EncodingTable) {
    const ByteSet& approximate = TerminalPasteControls::approximateTerminalControlBytes();
    ByteSet withLineFeed = approximate;
    withLineFeed.set(0x0A);
    struct Case {
        const char* name;
        std::string text;
        bool bracketed;
        const ByteSet* controls;
        bool allowUnsafe;
        std::optional<std::string> want;  // none: refused
    };
    // The two withLineFeed rows differ only in allowUnsafe. When it is true the set wins over the
    // CR conversion and gives "a b"; when it is false the paste is refused, so listing line feed
    // in the set does not make a newline acceptable. Rows that begin with a NUL pass the length 6,
    // since a plain C string would end there.
    const std::vector<Case> cases = {
        {"plain", "abc", false, &approximate, false, "abc"},
        {"plain bracketed", "abc", true, &approximate, false, start + "abc" + end},
        {"empty", "", false, &approximate, false, ""},
        {"empty bracketed", "", true, &approximate, false, start + end},
        {"newline refused", "a\nb", false, &approximate, false, std::nullopt},
        {"newline allowed becomes CR", "a\nb", false, &approximate, true, "a\rb"},
        {"newline bracketed is safe", "a\nb", true, &approximate, false, start + "a\nb" + end},
        {"end marker refused", "x" + end + "y", false, &approximate, false, std::nullopt},
        {"end marker refused bracketed", "x" + end, true, &approximate, false, std::nullopt},
        {"end marker allowed loses its ESC", "x" + end, true, &approximate, true,
         start + "x [201~" + end},
        {"end marker at the very end", "ab" + end, false, &approximate, false, std::nullopt},
        {"prefix of the end marker is safe", "\x1b[201", false, &approximate, false, " [201"},
        {"fixed bytes always blank", std::string("\x00\x04\x05\x08\x1b\x7f", 6), false,
         &approximate, false, "      "},
        {"fixed bytes with an empty set", std::string("\x00\x04\x05\x08\x1b\x7f", 6), true, nullptr,
         false, start + "      " + end},
        {"interrupt and suspend", "a\x03z\x1a", false, &approximate, false, "a z "},
        {"control bytes pass with an empty set", "a\x03\x1a", false, nullptr, false, "a\x03\x1a"},
        {"CR and tab pass", "a\r\tb", false, &approximate, false, "a\r\tb"},
        {"line feed in the set becomes a space", "a\nb", false, &withLineFeed, true, "a b"},
        {"line feed in the set is still refused", "a\nb", false, &withLineFeed, false,
         std::nullopt},
        {"UTF-8 passes", "caf\xc3\xa9", false, &approximate, false, "caf\xc3\xa9"},
    };
    const ByteSet empty;
    for (const Case& c : cases) {
        const auto got = TerminalPaste::encode(bytes(c.text), c.bracketed,
                                               c.controls ? *c.controls : empty, c.allowUnsafe);
        if (!c.want) {
            EXPECT_FALSE(got.has_value()) << c.name;
            continue;
        }
        // ASSERT rather than EXPECT, because dereferencing an empty optional below is undefined. A
        // failure here ends the test and skips the remaining rows.
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(std::string(got->begin(), got->end()), *c.want) << c.name;
    }
}

TEST(PasteEncoding, EveryByteGivesExactlyOneByte) {
    std::vector<std::uint8_t> all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<std::uint8_t>(b));
    for (const bool bracketed : {false, true}) {
        // allowUnsafe is true because the input contains 0x0A, which would make the unbracketed
        // run refuse the paste.
        const auto got = TerminalPaste::encode(
            all, bracketed, TerminalPasteControls::approximateTerminalControlBytes(), true);
        ASSERT_TRUE(got.has_value());
        // Each marker is 6 bytes, so bracketing adds 12 and input byte b lands at index 6 + b:
        // 0x80 is read at 134.
        const std::size_t markers = bracketed ? 12 : 0;
        ASSERT_EQ(got->size(), all.size() + markers);
        for (int b = 0x80; b < 256; ++b)
            EXPECT_EQ((*got)[markers / 2 + static_cast<std::size_t>(b)], b);
        // No byte that could start or stop a control sequence survives.
        for (std::size_t i = markers / 2; i < got->size() - markers / 2; ++i)
            EXPECT_NE((*got)[i], 0x1B);
    }
}

}  // namespace
}  // namespace tervix
