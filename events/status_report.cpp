/*
 * Parses status payloads into a query, a clear or an update. parse() first picks the semicolon or
 * colon form, then splits the payload and hands each item to take(), which stores it in Items,
 * skips it or rejects the whole payload. Only when all items are read does parse() interpret
 * state, kind and progress, so the order of the keys does not matter. The text helpers work on raw
 * bytes, because a payload is not known to be UTF-8 until a check has passed.
 */
#include "events/status_report.h"

#include "support/base64.h"

namespace events::status {
namespace {

constexpr std::size_t kMaxPayload = 4088;
constexpr std::size_t kMaxKey = 16;
// A separate limit from the segment count: eight segments of 32 bytes with seven slashes would
// come to 263 bytes.
constexpr std::size_t kMaxId = 128;
constexpr std::size_t kMaxIdSlashes = 7;  // 8 segments
constexpr std::size_t kMaxApp = 32;
constexpr std::size_t kMaxSegment = 32;
constexpr std::size_t kMaxMessage = 2048;
constexpr std::size_t kTitleEncoded = 256;
constexpr std::size_t kTitleDecoded = 192;
// Base64 turns 3 bytes into 4, so 2048 bytes need 683 groups, or 2732 characters. Those groups
// could also hold 2049 bytes, which is why the decoded size has its own limit.
constexpr std::size_t kMsgEncoded = 2732;
constexpr std::size_t kMsgDecoded = 2048;
constexpr std::size_t kMaxProgress = 100;

// Plain char may be signed, and then bytes from 0x80 up would compare as negative in the range
// checks below.
unsigned char at(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

bool is_ascii_alnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_segment_byte(unsigned char c) {
    return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_';
}

// The colon form's values must survive shells and hook configs unquoted.
bool is_colon_value_byte(unsigned char c) {
    return is_ascii_alnum(c) || c == '+' || c == ',' || c == '-' || c == '.' || c == '/' ||
           c == '_' || c == '=';
}

// Length of the UTF-8 encoded White_Space character that `s` starts with, or 0.
std::size_t leading_space(std::string_view s) {
    if (s.empty()) return 0;
    const unsigned char c = at(s, 0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    // U+0085 and U+00A0.
    if (s.size() >= 2 && c == 0xC2 && (at(s, 1) == 0x85 || at(s, 1) == 0xA0)) return 2;
    if (s.size() < 3) return 0;
    const unsigned char c1 = at(s, 1), c2 = at(s, 2);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
    // The lower bound on the third byte matters because the input may not be valid UTF-8: without
    // it E2 80 20 would count as one space.
    if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) &&
        c2 >= 0x80)
        return 3;                                         // U+2000..200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the White_Space character that `s` ends with, or 0. Lead bytes
// never occur as continuation bytes, so looking back from the end is exact.
std::size_t trailing_space(std::string_view s) {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        // The last n bytes must be exactly one space. For a text ending in C2 A0, n = 1 finds
        // nothing and n = 2 matches.
        if (leading_space(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
}

std::string_view trim(std::string_view s) {
    while (std::size_t n = leading_space(s))
        s.remove_prefix(n);
    while (std::size_t n = trailing_space(s))
        s.remove_suffix(n);
    return s;
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = at(s, i);
        std::size_t len;
        // Narrowing the second byte is enough to exclude bad ranges: E0 80 80 fails because 80 is
        // below A0.
        unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            // Stray continuation bytes, C0, C1 and everything from F5 up cannot start a character.
            return false;
        }
        // Checked before the bytes after the lead are read, so a character cut off at the end
        // fails without reading past it.
        if (s.size() - i < len) return false;
        if (at(s, i + 1) < lo || at(s, i + 1) > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if ((at(s, i + k) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

// U+0000..U+001F and U+007F..U+009F in text already known to be UTF-8.
bool has_control(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = at(s, i);
        if (c < 0x20 || c == 0x7F) return true;
        // In valid UTF-8 the byte after C2 is at least 80, so the upper bound alone picks out
        // U+0080..U+009F.
        if (c == 0xC2 && i + 1 < s.size() && at(s, i + 1) <= 0x9F) return true;
    }
    return false;
}

bool valid_id(std::string_view id) {
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = id.find('/', start);
        // With no slash left the count is huge, and substr() cuts it to the rest of the text.
        // Empty segments fail, so "", "/a", "a/" and "a//b" are all refused.
        if (!segment(id.substr(start, slash - start))) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::optional<std::uint8_t> progress_of(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
        // Stopping here keeps the value from overflowing on long digit strings. "007" gives 7 and
        // "101" gives nullopt.
        if (value > kMaxProgress) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// The semicolon form is what scripts write; the colon form is the older, more
// restricted one. A lone "state=completed" has no separator to tell them apart
// and is read as the semicolon form, the only one that knows "completed".
bool semicolon_form(std::string_view payload) {
    const std::size_t semicolon = payload.find(';');
    if (semicolon == std::string_view::npos) return payload == "state=completed";
    // Only the text before the first semicolon decides, so a colon inside a later message does not
    // switch the form.
    return payload.substr(0, semicolon).find(':') == std::string_view::npos;
}

// The last accepted value of each key the report uses; views into the payload
// except for the decoded texts.
struct Items {
    std::optional<std::string_view> id, state, kind, progress, app, message;
    std::optional<std::string> msg, title;
};

// Next goes on to the following item whether this one was stored or skipped; Reject refuses the
// whole payload.
enum class Step { Next, Reject };

Step take(std::string_view item, bool semicolon, Items& items) {
    // Splits at the first "=", so a value may contain more of them, as Base64 padding does.
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) return Step::Next;
    const std::string_view key = trim(item.substr(0, eq));
    const std::string_view value = trim(item.substr(eq + 1));

    // Comes before the checks that skip, so an unknown key of 16 letters is ignored while one of
    // 17 refuses the payload.
    if (key.size() > kMaxKey) return Step::Reject;
    if (key.empty()) return Step::Next;
    for (char c : key) {
        if (c < 'a' || c > 'z') return Step::Next;
    }
    // Must precede the colon form's byte check, which merely skips an item. A skipped bad id would
    // leave the report without one, and it would then apply to the main record.
    if (key == "id" && !valid_id(value)) return Step::Reject;
    if (!semicolon) {
        for (char c : value) {
            if (!is_colon_value_byte(static_cast<unsigned char>(c))) return Step::Next;
        }
    }

    if (key == "id") {
        std::size_t slashes = 0;
        for (char c : value)
            slashes += c == '/';
        if (value.size() > kMaxId || slashes > kMaxIdSlashes) return Step::Reject;
        items.id = value;
    } else if (key == "msg") {
        items.msg = decode(value, kMsgEncoded, kMsgDecoded);
        // Refuses at once, even if a later "msg" would decode.
        if (!items.msg) return Step::Reject;
    } else if (key == "app") {
        if (value.size() > kMaxApp) return Step::Reject;
        items.app = value;
    } else if (key == "title") {
        items.title = decode(value, kTitleEncoded, kTitleDecoded);
        if (!items.title) return Step::Reject;
    } else if (key == "state") {
        // State, kind and progress are kept as raw text, since whether they count depends on the
        // final state.
        items.state = value;
    } else if (key == "kind") {
        items.kind = value;
    } else if (key == "progress") {
        items.progress = value;
    } else if (key == "message") {
        items.message = value;
    }
    return Step::Next;
}

}  // namespace

bool segment(std::string_view text) {
    if (text.empty() || text.size() > kMaxSegment) return false;
    for (char c : text) {
        if (!is_segment_byte(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::optional<std::string> decode(std::string_view value, std::size_t encoded_limit,
                                  std::size_t decoded_limit) {
    // Checked first, so that oversized input is never decoded.
    if (value.size() > encoded_limit) return std::nullopt;
    // Either mode: canonical padding, or else no padding at all.
    auto bytes = base64::decode(value, base64::Padding::Either);
    if (!bytes || bytes->size() > decoded_limit) return std::nullopt;
    if (!valid_utf8(*bytes) || has_control(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

std::optional<Report> parse(std::string_view payload) {
    if (payload.size() > kMaxPayload) return std::nullopt;
    if (payload == "?") return Report{Report::Query{}};

    const bool semicolon = semicolon_form(payload);
    const char separator = semicolon ? ';' : ':';
    Items items;
    std::size_t start = 0;
    // Empty items, such as the one after a trailing separator, have no "=" and are skipped by
    // take().
    while (true) {
        const std::size_t end = payload.find(separator, start);
        if (take(payload.substr(start, end - start), semicolon, items) == Step::Reject) {
            return std::nullopt;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    if (!items.state) return std::nullopt;
    // A missing id means the main record for an update and every record for a clear. An id given
    // as empty has already been refused.
    std::string id(items.id.value_or(std::string_view()));
    const std::string_view state_text = *items.state;
    if (state_text == "clear") return Report{Report::Clear{std::move(id)}};

    Record record;
    if (state_text == "completed") {
        if (!semicolon) return std::nullopt;
        record.state = State::Done;
    } else if (auto state = state_named(state_text)) {
        record.state = *state;
    } else {
        return std::nullopt;
    }

    // An unknown kind or a bad progress is left out without refusing the report, and so is either
    // one given with a state that does not use it.
    if (record.state == State::Blocked && items.kind) record.kind = kind_named(*items.kind);
    if ((record.state == State::Working || record.state == State::Blocked) && items.progress) {
        record.progress = progress_of(*items.progress);
    }

    // "msg" wins over "message" whichever came first, and a "message" passed over this way is not
    // checked. The colon form ignores "message".
    if (items.msg) {
        record.msg = std::move(items.msg);
    } else if (semicolon && items.message) {
        const std::string_view text = *items.message;
        // A plain message is stored and sent as JSON text, so it must be
        // UTF-8 as well as short and free of control characters.
        if (text.size() > kMaxMessage || !valid_utf8(text) || has_control(text)) {
            return std::nullopt;
        }
        record.msg = std::string(text);
    }

    // An app of acceptable length but with other characters is dropped, and the update still
    // stands.
    if (items.app && segment(*items.app)) record.app = std::string(*items.app);
    record.title = std::move(items.title);
    return Report{Report::Update{std::move(id), std::move(record)}};
}

}  // namespace events::status
