// The string of an OSC sequence, collected between its introducer and its
// terminator for the escape-sequence parser, under a byte limit. Strings
// that begin with the prefix of a rule the parser's owner supplies are held
// to that rule instead (see StrictOscStringRule); the grammar itself knows
// no such string.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tervix/core/parser/parser_handler.h"

namespace tervix {

// Strings whose text begins with `prefix` are strict: they have a limit of
// their own (the smaller of it and the parser's), keep the C0 bytes other
// strings lose, and an ESC ends them only when '\' follows (BEL and the
// 8-bit ST still do). A strict string over its limit keeps its prefix and
// the last kKeptTail bytes it was given, enough for the UTF-8 rule to tell
// a later 0x9C terminator from a continuation byte.
struct StrictOscStringRule {
    static constexpr std::size_t kKeptTail = 4;
    // Empty: no string is strict. Must outlive the parser.
    std::string_view prefix;
    std::size_t limit = 0;

    bool matches(std::span<const std::uint8_t> text) const {
        return !prefix.empty() && text.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), text.begin());
    }
};

class OscStringCollector {
  public:
    // A string buffer larger than this gives its storage back when emptied,
    // so one huge string does not pin memory for the terminal's lifetime.
    static constexpr std::size_t kStorageThreshold = 1'048'576;

    OscStringCollector(std::size_t maximumBytes, StrictOscStringRule rule)
        : maximumBytes_(maximumBytes), rule_(rule) {}

    // A new string; what the last one left is dropped.
    void start();
    void append(const std::uint8_t* bytes, std::size_t n);
    // A C0 byte the grammar ignores inside the string.
    void appendIgnored(std::uint8_t b);

    struct RunEnd {
        std::size_t stop;
        bool terminated;  // an 8-bit ST ended the string at `stop`
    };
    // Takes the string's bytes from `start` on, up to a C0 control, the end
    // of the chunk, or an 8-bit ST that ends the string (one that continues
    // a UTF-8 character, as in U+271C E2 9C 9C, is string data).
    RunEnd consumeRun(std::span<const std::uint8_t> bytes, std::size_t start);

    // The finished string for the handler: none when it went over its limit
    // or is empty.
    std::optional<OscString> finished(std::uint8_t terminator) const {
        if (limitExceeded_ || text_.empty()) return std::nullopt;
        return OscString{text_, terminator, ignoredPrefixBytes_};
    }
    // An ESC in the string ends it only with the '\' that follows.
    bool waitsForBackslash() const {
        return !limitExceeded_ && !ignoredPrefixBytes_ && rule_.matches(text_);
    }

    // Empty and small: releasing would change nothing.
    bool atRest() const {
        return text_.empty() && !limitExceeded_ && !ignoredPrefixBytes_ &&
               text_.capacity() <= kStorageThreshold;
    }
    // Empties the string, giving back large storage.
    void release();

    std::span<const std::uint8_t> text() const { return text_; }
    std::size_t capacity() const { return text_.capacity(); }
    std::size_t maximumBytes() const { return maximumBytes_; }

  private:
    bool strict() const { return rule_.matches(text_); }
    // Whether the prefix is the first bytes of the string with `n` more.
    bool beginsStrict(const std::uint8_t* tail, std::size_t n) const;
    std::size_t limitFor(bool strict) const;
    // text_ becomes the prefix followed by the last kKeptTail bytes of
    // `kept` then of the n new bytes.
    void keepDroppedTail(std::span<const std::uint8_t> kept, const std::uint8_t* bytes,
                         std::size_t n);

    std::vector<std::uint8_t> text_;
    bool limitExceeded_ = false;
    // A C0 byte was dropped; such a string is never taken as strict even if
    // it now begins with the prefix.
    bool ignoredPrefixBytes_ = false;
    std::size_t maximumBytes_;
    StrictOscStringRule rule_;
};

// Whether the OSC buffer ends inside an incomplete UTF-8 sequence, so that a
// following 0x9C is a continuation byte rather than ST.
bool oscExpectsUTF8Continuation(std::span<const std::uint8_t> osc);

}  // namespace tervix
