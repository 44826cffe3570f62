#include "app/core/client/output_message.h"

#include <charconv>

namespace app {

namespace {

// Takes `prefix` off the front of `text`.
bool take(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Text up to the next quote, with no escape or control byte in it (a
// Base64 text or a plain id); the quote is taken too.
std::optional<std::string_view> plainString(std::string_view& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            const std::string_view s = text.substr(0, i);
            text.remove_prefix(i + 1);
            return s;
        }
        if (c == '\\' || c < 0x20 || c > 0x7e) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<OutputMessageText> matchOutputMessage(std::string_view payload) {
    OutputMessageText m;
    std::string_view rest = payload;
    if (!take(rest, R"({"data":")")) return std::nullopt;
    auto data = plainString(rest);
    if (!data || !take(rest, R"(,"end":)")) return std::nullopt;
    // JSON's integer form: no sign, no leading zero.
    if (rest.empty() || rest[0] < '0' || rest[0] > '9' || (rest[0] == '0' && rest.size() > 1 &&
                                                           rest[1] >= '0' && rest[1] <= '9'))
        return std::nullopt;
    const auto [after, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), m.end);
    if (ec != std::errc()) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(after - rest.data()));
    if (!take(rest, R"(,"terminal":")")) return std::nullopt;
    auto terminal = plainString(rest);
    if (!terminal || rest != R"(,"type":"output"})") return std::nullopt;
    m.data = *data;
    m.terminal = *terminal;
    return m;
}

}  // namespace app
