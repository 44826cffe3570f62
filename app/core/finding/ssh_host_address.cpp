#include "app/core/finding/ssh_host_address.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>
#include <vector>

#include "app/core/config/config_text.h"

namespace app {
namespace {

using AddressError = SSHHostAddress::AddressError;

// Tab to carriage return and U+0085 have the control category in Unicode, not a separator one, so
// they are tested by value before the category is looked up.
bool isSpaceOrBreak(UChar32 c) {
    if (c >= 0x09 && c <= 0x0D) return true;
    if (c == 0x85) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Format characters count as well: a zero-width space in a host name would be invisible to the
// reader.
bool isControl(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// Each scalar with its byte range; a byte that is not UTF-8 comes as a
// negative scalar, which counts as a control character.
struct Scalar {
    UChar32 c;
    std::size_t begin, end;
};

std::vector<Scalar> scalars(std::string_view text) {
    std::vector<Scalar> out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t begin = i;
        UChar32 c;
        // U8_NEXT moves `i` past what it read even when the bytes are ill-formed, so the loop
        // always advances and the ranges cover the text without gaps.
        U8_NEXT(s, i, length, c);
        out.push_back({c, std::size_t(begin), std::size_t(i)});
    }
    return out;
}

// Trims by scalar, so a multi-byte space such as U+3000 is removed whole. The result is a view
// into `text` and lives no longer than it does.
std::string_view trimmedAddress(std::string_view text) {
    const std::vector<Scalar> all = scalars(text);
    std::size_t first = 0, last = all.size();
    while (first < last && all[first].c >= 0 && isSpaceOrBreak(all[first].c))
        ++first;
    while (last > first && all[last - 1].c >= 0 && isSpaceOrBreak(all[last - 1].c))
        --last;
    if (first == last) return {};
    return text.substr(all[first].begin, all[last - 1].end - all[first].begin);
}

// `max` counts bytes, not characters, so a name in a non-Latin script reaches the limit with fewer
// letters.
bool valid(std::string_view value, std::size_t max) {
    if (value.empty() || value.size() > max) return false;
    for (const Scalar& s : scalars(value))
        if (s.c < 0 || isSpaceOrBreak(s.c) || isControl(s.c)) return false;
    return true;
}

// Empty parts are kept: "a@@b" gives "a", "" and "b". The number of parts is thus one more than
// the number of separators, which parse() uses to detect a surplus "@".
std::vector<std::string_view> splitAll(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// A decimal integer with an optional sign, within the 64-bit signed range.
std::optional<std::int64_t> decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range is the larger one.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const int digit = ch - '0';
        // Tests before multiplying, since signed overflow is undefined. Division rounds toward
        // zero, which makes the bound exact: at -922337203685477580 a further 8 reaches the
        // minimum and is accepted, while a 9 is refused.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The minimum has no positive counterpart, so negating it would overflow.
    if (value == kMin) return std::nullopt;
    return -value;
}

// The parts of an "ssh://" address that the rules look at, read the way
// RFC 3986 reads a URI; nothing when the text is no such URI.
struct Uri {
    std::string scheme;
    std::optional<std::string> user;
    bool password = false;
    std::string host;
    std::optional<std::int64_t> port;
    std::string path;
    bool query = false, fragment = false;
};

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes a component made only of the characters RFC 3986 allows
// in it (`extra` besides the unreserved ones, the sub-delimiters and escapes).
std::optional<std::string> component(std::string_view text, std::string_view extra) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both hex digits must be there: in "%4" at index 0, i + 2 equals the size 2 and the
            // text is refused, while "%41" passes and decodes to 4 * 16 + 1 = 65, "A".
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // The decoded byte is not checked again here and may be "@", "/" or a control
            // character, so callers must validate the result.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (isUnreserved(c) || isSubDelim(c) || extra.find(c) != std::string_view::npos) {
            out += c;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<Uri> parseUri(std::string_view text) {
    Uri uri;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    for (char c : text.substr(0, colon))
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    uri.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    // The fragment is cut off before the query is looked for, because a "?" after the "#" belongs
    // to the fragment.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        if (!component(rest.substr(hash + 1), ":@/?")) return std::nullopt;
        uri.fragment = true;
        rest = rest.substr(0, hash);
    }
    if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
        if (!component(rest.substr(q + 1), ":@/?")) return std::nullopt;
        uri.query = true;
        rest = rest.substr(0, q);
    }
    if (rest.substr(0, 2) != "//") return std::nullopt;  // no authority, so no host
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) {
        const auto path = component(rest.substr(slash), ":@/");
        if (!path) return std::nullopt;
        uri.path = *path;
    }
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view info = authority.substr(0, at);
        if (const std::size_t c = info.find(':'); c != std::string_view::npos) {
            // Only the presence of a password is recorded, and its text is dropped; parse()
            // refuses such an address.
            uri.password = true;
            info = info.substr(0, c);
        }
        const auto user = component(info, "");
        if (!user) return std::nullopt;
        uri.user = *user;
        authority = authority.substr(at + 1);
        // A second "@" would have to be escaped inside the user information.
        if (authority.find('@') != std::string_view::npos) return std::nullopt;
    }
    std::string_view portText;
    // A bracketed host may itself contain colons, so the port is looked for only after the closing
    // bracket. The brackets are not kept in `host`.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        for (char c : authority.substr(1, close - 1))
            if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return std::nullopt;
        uri.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        const std::size_t c = authority.find(':');
        const auto host = component(authority.substr(0, c), "");
        if (!host) return std::nullopt;
        uri.host = *host;
        if (c != std::string_view::npos) portText = authority.substr(c + 1);
    }
    if (!portText.empty()) {
        for (char c : portText)
            if (!isDigit(c)) return std::nullopt;
        uri.port = decimal(portText);
        // Only digits get this far, so decimal() can fail here only on a number beyond 64 bits.
        if (!uri.port) return std::nullopt;
    }
    return uri;
}

bool startsWithDash(std::string_view text) {
    return !text.empty() && text[0] == '-';
}

}  // namespace

// Checks run in a fixed order and the first failure is the one reported. Both branches only fill
// `candidate` and `port`; range and character rules come afterwards, so a new address form needs
// no checks of its own.
std::variant<SSHHostAddress, AddressError> SSHHostAddress::parse(std::string_view typed) {
    const std::string_view text = trimmedAddress(typed);
    if (text.empty()) return AddressError::empty;

    std::string candidate;
    std::int64_t port = 22;
    if (text.find("://") != std::string_view::npos) {
        const std::optional<Uri> uri = parseUri(text);
        if (!uri || asciiLower(uri->scheme) != "ssh" || uri->host.empty() || uri->password ||
            uri->query || uri->fragment || !(uri->path.empty() || uri->path == "/"))
            return AddressError::useSSH;
        if (uri->user) candidate = *uri->user + "@";
        candidate += uri->host;
        port = uri->port.value_or(22);
    } else {
        if (text.find_first_of("/?") != std::string_view::npos) return AddressError::useSSH;
        // The first colon ends the name, so in "a:b@host" the text "b@host" is read as port and
        // gives invalidPort.
        const std::size_t colon = text.find(':');
        candidate = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) {
            // A sign is allowed at this point: "host:+22" means 22, and "host:-1" is stopped by
            // the range check below.
            const std::optional<std::int64_t> value = decimal(text.substr(colon + 1));
            if (!value) return AddressError::invalidPort;
            port = *value;
        }
    }

    const std::vector<std::string_view> pieces = splitAll(candidate, '@');
    if (pieces.size() > 2) return AddressError::invalidHost;
    // `host` and `user` are views into `candidate`, which must stay unchanged until they are
    // copied into the result.
    const std::string_view host = pieces.back();
    std::optional<std::string_view> user;
    if (pieces.size() == 2) user = pieces.front();

    // Tested ahead of the names, so "-h:0" reports invalidPort rather than invalidHost.
    if (port < 1 || port > 65535) return AddressError::invalidPort;
    // A leading dash is refused because a command line program such as ssh would read the name as
    // an option. Colons are refused too, so the bracketed "[::1]" ends as invalidHost.
    if (!valid(host, 255) || host.find_first_of("@/:") != std::string_view::npos ||
        startsWithDash(host))
        return AddressError::invalidHost;
    if (user && (!valid(*user, 64) || user->find_first_of("@/") != std::string_view::npos ||
                 startsWithDash(*user)))
        return AddressError::invalidUser;

    SSHHostAddress address;
    address.hostname = std::string(host);
    if (user) address.user = std::string(*user);
    address.port = port;
    return address;
}

std::string SSHHostAddress::label() const {
    std::vector<std::string_view> pieces;
    for (std::string_view piece : splitAll(hostname, '.'))
        if (!piece.empty()) pieces.push_back(piece);
    if (pieces.size() < 2) return hostname;
    for (std::string_view piece : pieces)
        for (const Scalar& s : scalars(piece)) {
            // An invalid byte is given a non-numeric type, so it makes the name count as
            // non-numeric, and u_charType is not called with a negative value.
            const int type = s.c < 0 ? int(U_CONTROL_CHAR) : int(u_charType(s.c));
            if (type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER && type != U_OTHER_NUMBER)
                return std::string(pieces.front());
        }
    return hostname;
}

std::string SSHHostAddress::errorDescription(AddressError error) {
    switch (error) {
        case AddressError::empty:
            return "Type an SSH host address.";
        case AddressError::useSSH:
            return "Use ssh://user@host or a host name; HTTPS is not an SSH address.";
        case AddressError::invalidHost:
            return "Enter a valid SSH host name.";
        case AddressError::invalidUser:
            return "Enter a valid SSH user name.";
        case AddressError::invalidPort:
            return "SSH port must be between 1 and 65535.";
    }
    // Reached only by a value that matches no case; without a default label, compilers can warn
    // when a new enumerator has no message.
    return {};
}

}  // namespace app
