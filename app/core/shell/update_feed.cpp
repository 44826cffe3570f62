/*
 * Turns the body of an update feed into a version and a download page, and decides whether that
 * version should be offered. parseUpdateFeed reads the JSON and hands its version text to
 * Version::parse, so a feed that parses holds a version that can be compared. newerVersion then
 * parses the running version the same way and compares the two number by number.
 */
#include "app/core/shell/update_feed.h"

#include <algorithm>
#include <charconv>

#include "support/json/parser.h"

namespace app {

// The whole text must be numbers joined by single dots: "1..2", "1.", "1.2-beta" and a number too
// large for unsigned long give nullopt.
std::optional<Version> Version::parse(std::string_view text) {
    // A leading "v" is a common way of writing versions.
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
    if (rest.empty() || rest.size() > 64) return std::nullopt;
    Version v;
    while (true) {
        const std::size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        unsigned long n = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), n);
        if (part.empty() || error != std::errc() || end != part.data() + part.size()) return std::nullopt;
        v.parts_.push_back(n);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    // Keeps the text as it came, so "v1.2" is shown with its "v" although it equals "1.2".
    v.text_ = std::string(text);
    return v;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    const std::size_t n = std::max(a.parts_.size(), b.parts_.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Numbers are compared, not text, so 0.2.10 is newer than 0.2.9.
        const unsigned long x = i < a.parts_.size() ? a.parts_[i] : 0;
        const unsigned long y = i < b.parts_.size() ? b.parts_[i] : 0;
        if (x != y) return x <=> y;
    }
    return std::strong_ordering::equal;
}

Result<UpdateFeed> parseUpdateFeed(std::string_view body) {
    Result<json::Value> doc = json::parse(body);
    if (!doc.ok()) return fail("The update feed is not JSON: " + doc.message());
    if (!doc->is_object()) return fail("The update feed is not a JSON object.");
    const json::Value* version = doc->find("version");
    const json::Value* url = doc->find("url");
    if (!version || !version->is_string()) return fail("The update feed has no \"version\" text.");
    std::optional<Version> parsed = Version::parse(version->as_string());
    if (!parsed) return fail("The update feed's version is not a dotted version: " + version->as_string());
    // Only a web page is offered: opening anything else could run it.
    if (!url || !url->is_string() || url->as_string().rfind("https://", 0) != 0 || url->as_string().size() <= 8)
        return fail("The update feed has no https \"url\".");
    return UpdateFeed{std::move(*parsed), url->as_string()};
}

std::optional<std::string> newerVersion(const UpdateFeed& feed, std::string_view running) {
    const std::optional<Version> current = Version::parse(running);
    // A running version that does not parse gets no offer, nor does an equal or older feed.
    if (current && feed.version > *current) return feed.version.text();
    return std::nullopt;
}

}  // namespace app
