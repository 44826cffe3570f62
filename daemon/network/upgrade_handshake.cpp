/*
 * Reads an HTTP head as a push parser: feed() gathers bytes into a line and end_line() judges each
 * finished one. The first line is checked as the request line, later ones are stored as headers,
 * and an empty line settles the state as Upgrade or NotUpgrade. Once the state has left NeedMore
 * it does not change again, and feed() and finish() do nothing.
 */
#include "daemon/network/upgrade_handshake.h"

#include "support/json/utf8.h"
#include "support/white_space.h"

namespace listener {
namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The line still carries its line ending, hence the trim. "GET / HTTP/1.1" passes, while "GET
// /HTTP/1.1" fails for want of a space before the version.
bool is_upgrade_request_line(std::string_view line) {
    if (!line.starts_with("GET /")) return false;
    const std::string_view trimmed = support::trim_white_space_end(line);
    return trimmed.size() >= 9 && trimmed.ends_with(" HTTP/1.1");
}

}  // namespace

std::string forbidden(std::string_view reason) {
    std::string body(reason);
    body += '\n';
    std::string out = "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: ";
    // The length counts the added line feed: the reason "no" gives 3.
    out += std::to_string(body.size());
    out += "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

void UpgradeReader::fail(std::string why) {
    state_ = State::Error;
    error_ = std::move(why);
}

std::size_t UpgradeReader::feed(std::string_view bytes) {
    std::size_t taken = 0;
    // Going byte by byte lets the count stop exactly at the end of the head: given "\r\nabc" after
    // the last header, it returns 2 and "abc" stays with the caller.
    while (state_ == State::NeedMore && taken < bytes.size()) {
        const char c = bytes[taken++];
        ++used_;
        line_.push_back(c);
        if (c == '\n') {
            end_line();
        } else if (used_ == kHeadLimit) {
            // A line cut by the limit never ends the head, not even a lone
            // CR: its LF would otherwise be left for the framed protocol.
            fail("the request head is longer than 8192 bytes");
        }
    }
    return taken;
}

void UpgradeReader::finish() {
    if (state_ != State::NeedMore) return;
    // A last line that lacks its line feed still counts, so a lone CR here ends the head like an
    // empty line.
    if (!line_.empty()) end_line();
    if (state_ == State::NeedMore) fail("the connection ended inside the request head");
}

void UpgradeReader::end_line() {
    std::string line = std::move(line_);
    line_.clear();
    if (!json::is_valid_utf8(line)) return fail("the request head is not UTF-8");
    if (!have_request_line_) {
        have_request_line_ = true;
        // A bad request line is only remembered; the headers are still read, and the result is
        // NotUpgrade, not Error.
        upgrade_request_line_ = is_upgrade_request_line(line);
        return;
    }
    std::string_view rest = line;
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n'))
        rest.remove_suffix(1);
    if (rest.empty()) {
        bool asks = false;
        for (const auto& [name, value] : headers_) {
            // The whole value must match, so a list such as "websocket, orvane" does not; among
            // repeated headers one match is enough.
            if (name == "upgrade" && ascii_equal_ignoring_case(value, "orvane")) {
                asks = true;
                break;
            }
        }
        state_ = asks && upgrade_request_line_ ? State::Upgrade : State::NotUpgrade;
        return;
    }
    // Only the first colon splits, so "Host: a:80" gives "host" and "a:80". A line without a colon
    // is skipped.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return;
    std::string name(support::trim_white_space(rest.substr(0, colon)));
    for (char& ch : name) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    headers_.emplace_back(std::move(name),
                          std::string(support::trim_white_space(rest.substr(colon + 1))));
}

}  // namespace listener
